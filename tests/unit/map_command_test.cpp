// The map command: a row a frame whatever the threads, the same spots and orientation as the
// commands one by one, a frame that cannot be read, a killed run resumed, a full disk, stacks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/map_frame.h"
#include "film/calibration_file.h"
#include "image/film_writer.h"
#include "support/batch_command_support.h"
#include "support/child_support.h"
#include "support/detector_files_support.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;
using batch_support::CommandRun;
using batch_support::ReadWholeFileForTest;
using batch_support::RunBatch;
using batch_support::Split;

// The map command gets this text through MapArgs and the index command gets it directly, so the
// two can be compared on one and the same crystal.
const std::string kCrystal = "1,3,5.43,5.43,5.43,90,90,90,5";

// Takes the left list by value, so a temporary from MapArgs is extended and handed back while the
// right one is only read. Refusals and the grain test use it to put one more option behind a full
// argument list.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A test makes frames, hands them to MapArgs with an output folder and reads the table back with
// Rows. Output folders lie under the scratch directory, and tests that compare two runs give each
// its own folder, because a folder that already holds a map is resumed and not begun anew.
class MapCommandTest : public batch_support::ScratchDirectory {
 protected:
  // Frames of the small silicon film, each of its own noise, with their calibration beside them.
  std::vector<std::string> Frames(int count) const {
    // Frame i is made with the number 20 + i, so Frames(4) uses 20 to 23, and frame0 is the same
    // image in each test that asks for it. The checks are EXPECT and not ASSERT because a fatal
    // gtest assertion cannot stand in a function that returns a value.
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
      const std::string path = Path("frame" + std::to_string(i) + ".tif");
      const LaueFilm film = SmallSiliconFilm(std::uint64_t{20} + i);
      EXPECT_TRUE(WriteFilmTiff16(path, film.film.image, true).ok());
      // The calibration lies at the path derived from the frame's own, which is why MapArgs needs
      // no --calibration.
      EXPECT_TRUE(WriteFilmCalibration(FilmCalibrationPath(path), SmallSiliconCalibration()).ok());
      frames.push_back(path);
    }
    return frames;
  }
  std::vector<std::string> MapArgs(std::vector<std::string> frames, const std::string& out) const {
    // The strings are passed as c_str() so that the braced list has one element type; a mix of
    // std::string and literals would not be deduced. The pointers stay good for the loop, since
    // kCrystal and out outlive it. The options come after the frames, so tests can add more at the
    // end.
    for (const std::string a :
         {"--crystal", kCrystal.c_str(), "--max-index", "8", "--out", out.c_str()}) {
      frames.push_back(a);
    }
    return frames;
  }
  static std::vector<std::string> Rows(const std::string& dir) {
    // Element 0 is the header, so frame i stands in row i + 1. A summary that is missing reads as
    // empty text, and the checks on size or cells then fail instead of an empty optional being
    // read.
    return Split(ReadWholeFileForTest(dir + "/summary.csv").value_or(""), '\n');
  }
};

// The cell of a summary row in a column, by the header's name.
std::string CellOf(const std::vector<std::string>& rows, size_t row, const std::string& column) {
  // Both rows go through at(), so a row that is not there throws and fails the test. The loop ends
  // at the shorter of header and row, so a row with too few cells is not read past its end.
  const auto names = Split(rows.at(0), ',');
  const auto cells = Split(rows.at(row), ',');
  for (size_t i = 0; i < names.size() && i < cells.size(); ++i) {
    if (names[i] == column) return cells[i];
  }
  return "(no such column)";
}

TEST_F(MapCommandTest, RowsInFrameOrderWhateverTheThreadsAndABadFrameHasItsRow) {
  std::vector<std::string> frames = Frames(4);
  // The bad file goes in at index 2, between good frames, so it must come out as row 3 of the
  // summary. Its length is given as 17 because the text holds a zero byte, at which a plain
  // literal would end: three letters, the zero and 13 more characters. The first four bytes are
  // those of a little-endian TIFF, so only the rest betrays it.
  frames.insert(frames.begin() + 2, Write("broken.tif", std::string("II*\0 not an image", 17)));
  const CommandRun one = RunBatch(RunMapCommand, MapArgs(frames, Path("one")));
  std::vector<std::string> four_args = MapArgs(frames, Path("four"));
  four_args.insert(four_args.end(), {"--threads", "4"});
  const CommandRun four = RunBatch(RunMapCommand, four_args);
  // One unreadable frame turns the status to 1, yet the other four are still done and listed.
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(four.status, 1) << four.err;
  const auto rows = Rows(Path("one"));
  ASSERT_EQ(rows.size(), 6u);
  // The files are compared byte for byte. Rows written in the order in which threads finish, or a
  // cell that names the output folder, would break this.
  EXPECT_EQ(ReadWholeFileForTest(Path("one/summary.csv")),
            ReadWholeFileForTest(Path("four/summary.csv")));
  for (size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(CellOf(rows, r, "frame"), frames[r - 1]);
    // Row 3 is frames[2], the broken file; the header takes row 0.
    EXPECT_EQ(CellOf(rows, r, "status"), r == 3 ? "failed" : "ok") << rows[r];
  }
  EXPECT_NE(rows[3].find("broken.tif"), std::string::npos) << rows[3];
  EXPECT_NE(four.err.find("broken.tif: failed"), std::string::npos) << four.err;
  // A failed frame leaves no spots table, not even an empty one, and no temporary file.
  EXPECT_FALSE(fs::exists(Path("one/broken.tif.spots.csv")));
  EXPECT_TRUE(Temporaries(Path("one")).empty());
  EXPECT_NE(ReadWholeFileForTest(Path("one/map.log")).value_or("").find("frame1.tif: ok"),
            std::string::npos);
}

// The spots of a frame are those of the spots command, and its orientation that of index on them.
TEST_F(MapCommandTest, SpotsAndMatchesAreThoseOfTheCommands) {
  const std::vector<std::string> frames = Frames(1);
  ASSERT_EQ(RunBatch(RunMapCommand, MapArgs(frames, Path("out"))).status, 0);
  const CommandRun spots = RunBatch(RunSpotsCommand, {frames[0]});
  ASSERT_EQ(spots.status, 0) << spots.err;
  EXPECT_EQ(ReadWholeFileForTest(Path("out/frame0.tif.spots.csv")), spots.out);
  const std::string spots_file = Write("spots.csv", spots.out);
  // The spots command's own output is the input here, so both paths index the same table. The map
  // run names no tolerances, so the equal match count below also holds its own settings to the 0.3
  // and 0.15 given here.
  const CommandRun index =
      RunBatch(RunIndexCommand, {"--crystal", kCrystal, "--max-index", "8", "--angular-tolerance",
                                 "0.3", "--index-tolerance", "0.15", "--spots-file", spots_file});
  ASSERT_EQ(index.status, 0) << index.err;
  const auto index_rows = Split(index.out, '\n');
  const auto rows = Rows(Path("out"));
  // The first data row of the index output is compared, with its second cell as the match count.
  EXPECT_EQ(CellOf(rows, 1, "matched"), Split(index_rows.at(1), ',').at(1));
  // One line is taken off for the header of the spots table.
  EXPECT_EQ(CellOf(rows, 1, "spots"), std::to_string(Split(spots.out, '\n').size() - 1));
  EXPECT_EQ(CellOf(rows, 1, "converged"), "1");
  EXPECT_NE(CellOf(rows, 1, "distance_cm_sigma"), "");
}

TEST_F(MapCommandTest, AKilledRunResumesWithNothingHalfWritten) {
  const std::vector<std::string> frames = Frames(6);
  const std::string out = Path("out");
  // This undisturbed run into a folder of its own is the reference for the resumed one.
  const auto fresh = RunBatch(RunMapCommand, MapArgs(frames, Path("fresh")));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  std::vector<std::string> args = MapArgs(frames, out);
  args.insert(args.end(), {"--threads", "2"});
  // With two threads either of the first two frames may be done first, so the row file of either
  // is the sign to kill.
  const bool caught = KillInTheMiddle([&] { RunBatch(RunMapCommand, args); },
                                      [&] {
                                        return fs::exists(out + "/frame0.tif.row.csv") ||
                                               fs::exists(out + "/frame1.tif.row.csv");
                                      });
  ASSERT_TRUE(caught);
  // A summary would mean that the run had ended before the kill, and then nothing would be left to
  // resume.
  ASSERT_FALSE(fs::exists(out + "/summary.csv"));
  // What the killed run kept is whole: a row has its spots beside it, and both their ends.
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    // The length is tested first, since size() - 8 is unsigned and would wrap round for a shorter
    // name. The ending itself has 8 characters.
    if (name.size() < 8 || name.substr(name.size() - 8) != ".row.csv") continue;
    ++kept;
    const auto text = ReadWholeFileForTest(entry.path().string()).value_or("");
    // A whole row file is a header and one row. The name less its ending gives the frame:
    // frame0.tif.row.csv must have frame0.tif.spots.csv beside it. A row without its spots would
    // make a resumed run keep a frame that is only half there.
    EXPECT_EQ(Split(text, '\n').size(), 2u) << name;
    EXPECT_TRUE(fs::exists(out + "/" + name.substr(0, name.size() - 8) + ".spots.csv")) << name;
  }
  const CommandRun resumed = RunBatch(RunMapCommand, args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // The number reported must be the number of row files counted above, so a row file is what marks
  // a frame as done.
  EXPECT_NE(
      resumed.err.find(std::to_string(kept) + " of the 6 frames were done before and are kept"),
      std::string::npos)
      << resumed.err;
  EXPECT_EQ(ReadWholeFileForTest(out + "/summary.csv"),
            ReadWholeFileForTest(Path("fresh/summary.csv")));
  EXPECT_TRUE(Temporaries(out).empty());
  // A run with other options into the same folder would mix two maps.
  std::vector<std::string> other = MapArgs(frames, out);
  // Only the angular tolerance differs from the run that filled the folder, and that is enough for
  // a refusal with status 2.
  other.insert(other.end(), {"--angular-tolerance", "0.5"});
  const CommandRun refused = RunBatch(RunMapCommand, other);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds a map of other options"), std::string::npos) << refused.err;
}

// Ctrl-C: the frames under way stop, the summary marks those not done, and a new run ends them.
TEST_F(MapCommandTest, CtrlCWritesTheSummaryOfWhatIsDone) {
  const std::vector<std::string> frames = Frames(8);
  const std::string out = Path("out");
  std::vector<std::string> args = MapArgs(frames, out);
  // One thread over eight frames leaves the last frame undone when the signal comes just after the
  // first, which the check on row 8 relies on.
  args.insert(args.end(), {"--threads", "1"});
  // The signal needs a process of its own, or it would reach the test program. The child leaves by
  // _exit so that it does not go on into the remaining tests, and its alarm ends it if the map
  // hangs for 60 seconds.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(60);
    ::_exit(RunBatch(RunMapCommand, args).status);
  }
  while (!fs::exists(out + "/frame0.tif.row.csv"))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGINT);
  int status = 0;
  // waitpid may be broken off by a signal before the child has ended, so it is called again on
  // EINTR and given up on other errors.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child has to end by its own exit. A process killed by SIGINT would fail here, and it would
  // have written no summary.
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto rows = Rows(out);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(CellOf(rows, 1, "status"), "ok");
  EXPECT_EQ(CellOf(rows, 8, "status"), "interrupted");
  EXPECT_TRUE(Temporaries(out).empty());
  const CommandRun resumed = RunBatch(RunMapCommand, args);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  for (size_t r = 1; r < 9; ++r) EXPECT_EQ(CellOf(Rows(out), r, "status"), "ok");
}

TEST_F(MapCommandTest, AFullDiskFailsTheFramesItCannotKeepAndTheRunGoesOnAfterwards) {
  const std::vector<std::string> frames = Frames(3);
  const std::vector<std::string> args = MapArgs(frames, Path("out"));
  // Room for the rows, the log and the summary, not for a spots table.
  const ChildOutcome full = RunInChild(
      [&] {
        // Only text comes back from the child, so the status goes first on a line of its own and
        // the error output follows. That is why the first two characters are compared with 1 and a
        // line end.
        const CommandRun run = RunBatch(RunMapCommand, args);
        return std::to_string(run.status) + "\n" + run.err;
      },
      60, 2500);
  ASSERT_TRUE(full.finished);
  EXPECT_EQ(full.message.substr(0, 2), "1\n") << full.message;
  const auto rows = Rows(Path("out"));
  ASSERT_EQ(rows.size(), 4u) << full.message;
  for (size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(CellOf(rows, r, "status"), "failed");
    // The message quotes the path, and a quote inside a quoted CSV cell is doubled, hence the two
    // quotes after the name. The words are the system's text for EFBIG, a write beyond a file size
    // limit.
    EXPECT_NE(rows[r].find("spots.csv\"\": File too large"), std::string::npos) << rows[r];
  }
  // No row file may stay for a failed frame, or the next run would take it as done and keep the
  // failure.
  for (const auto& entry : fs::directory_iterator(Path("out"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".spots.csv"), std::string::npos) << name;
    EXPECT_EQ(name.find(".row.csv"), std::string::npos) << name;
  }
  EXPECT_TRUE(Temporaries(Path("out")).empty());
  const CommandRun again = RunBatch(RunMapCommand, args);
  EXPECT_EQ(again.status, 0) << again.err;
  const auto done = Rows(Path("out"));
  ASSERT_EQ(done.size(), 4u);
  for (size_t r = 1; r < done.size(); ++r) EXPECT_EQ(CellOf(done, r, "status"), "ok");
}

// An HDF5 stack stands for its frames, FILE:K for one of them.
TEST_F(MapCommandTest, AStackIsItsFrames) {
  std::vector<LaueFilm> films;
  films.reserve(3);
  for (int i = 0; i < 3; ++i) films.push_back(SmallSiliconFilm(std::uint64_t{40} + i));
  TestHdf5File file;
  // The pointers are taken after the last push_back, so the vector no longer moves the images they
  // point to. The pixels are stored as unsigned 16-bit little-endian numbers.
  file.Dataset("/data", {&films[0].film.image, &films[1].film.image, &films[2].film.image},
               H5T_STD_U16LE);
  const FilmBytes bytes = file.Bytes();
  const std::string stack = Write("stack.h5", std::string(bytes.begin(), bytes.end()));
  // One calibration file beside the stack serves its three frames.
  ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(stack), SmallSiliconCalibration()).ok());
  ASSERT_EQ(RunBatch(RunMapCommand, MapArgs({stack}, Path("all"))).status, 0);
  // Frames of a stack count from 0, so :1 is the second of the three.
  ASSERT_EQ(RunBatch(RunMapCommand, MapArgs({stack + ":1"}, Path("one"))).status, 0);
  const auto all = Rows(Path("all")), one = Rows(Path("one"));
  ASSERT_EQ(all.size(), 4u);
  for (size_t r = 1; r < all.size(); ++r)
    EXPECT_EQ(CellOf(all, r, "frame"), stack + ":" + std::to_string(r - 1));
  ASSERT_EQ(one.size(), 2u);
  // The whole row is compared, its name included: frame 1 has the same row whether it is mapped
  // alone or with the others.
  EXPECT_EQ(one[1], all[2]);
  // In file names the frame number follows a hyphen, while the summary writes it after a colon.
  EXPECT_TRUE(fs::exists(Path("all/stack.h5-2.spots.csv")));
}

// A single crystal searched for up to three grains is one grain, and a material changes nothing
// where no two orientations tie: both give the orientation and refined values of a plain map.
TEST_F(MapCommandTest, ASingleCrystalIsOneGrainWhenMoreAreSoughtAndAMaterialChangesNothing) {
  const std::vector<std::string> frames = Frames(1);
  ASSERT_EQ(RunBatch(RunMapCommand, MapArgs(frames, Path("one"))).status, 0);
  const auto one_rows = Rows(Path("one"));
  EXPECT_EQ(CellOf(one_rows, 1, "grains"), "1");
  // Each pair is tried on its own and added to the same plain arguments, so a difference points to
  // that one option.
  const std::vector<std::string> extras[] = {{"--grains", "3"}, {"--material", "SI"}};
  for (const auto& extra : extras) {
    const std::string out = Path("with" + extra[0]);
    const CommandRun run = RunBatch(RunMapCommand, MapArgs(frames, out) + extra);
    ASSERT_EQ(run.status, 0) << extra[0] << ": " << run.err;
    const auto rows = Rows(out);
    EXPECT_EQ(CellOf(rows, 1, "grains"), "1") << extra[0];
    // The cells are compared as text, so the values must agree to the last printed digit and not
    // just within a tolerance.
    for (const char* column : {"matched", "u11", "u23", "u32", "distance_cm", "rms_px"}) {
      EXPECT_EQ(CellOf(rows, 1, column), CellOf(one_rows, 1, column)) << extra[0] << " " << column;
    }
  }
}

TEST_F(MapCommandTest, Refusals) {
  const std::vector<std::string> frames = Frames(1);
  fs::create_directories(Path("b"));
  // The second frame has the same file name in another folder, so both would write
  // frame0.tif.spots.csv into the one output folder.
  fs::copy_file(frames[0], Path("b/frame0.tif"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // These are faults of the command line and give status 2, while a fault met in a file gives 1.
  // The value 17 is the first above the allowed 16, and --min-grain-spots is given without the
  // --grains it depends on.
  const Case cases[] = {
      {MapArgs({frames[0], Path("b/frame0.tif")}, Path("out")), "would share the files"},
      {MapArgs({}, Path("out")), "give one or more FRAMES"},
      {MapArgs({frames[0]}, Path("out")) + std::vector<std::string>{"--refine", "orientation,spin"},
       "--refine is a list"},
      {MapArgs({frames[0]}, Path("out")) + std::vector<std::string>{"--refine", "turn"},
       "give its --calibration"},
      {MapArgs({frames[0]}, Path("out")) + std::vector<std::string>{"--threads", "x"},
       "--threads is a whole number"},
      {MapArgs({frames[0]}, Path("out")) + std::vector<std::string>{"--grains", "17"},
       "--grains is a whole number from 1 to 16"},
      {MapArgs({frames[0]}, Path("out")) + std::vector<std::string>{"--min-grain-spots", "5"},
       "--min-grain-spots needs --grains K"},
  };
  // A material that cannot be read is a file's fault: status 1, and no frame is begun.
  const CommandRun no_material =
      RunBatch(RunMapCommand, MapArgs({frames[0]}, Path("out")) +
                                  std::vector<std::string>{"--material", Path("none.mat")});
  EXPECT_EQ(no_material.status, 1) << no_material.err;
  EXPECT_NE(no_material.err.find("none.mat"), std::string::npos) << no_material.err;
  // With no summary in the folder, the cases below are not met by the remains of an earlier map.
  EXPECT_FALSE(fs::exists(Path("out/summary.csv")));
  for (const Case& c : cases) {
    const CommandRun run = RunBatch(RunMapCommand, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
