// The maker of synthetic films: its placements, the detector options and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "image/image_reader.h"
#include "support/file_support.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// Starts with a space because it is appended directly to the output prefix, as in "back" +
// kSilicon.
const std::string kSilicon =
    " --crystal 1,3,5.43,5.43,5.43,90,90,90,3 --max-index 12 --plane 0,0,1 --rotations 4,3,0";

class MakeFilm : public testing::Test {
 protected:
  // The process id keeps test processes that run side by side out of each other's files. Removing
  // the directory first clears what an interrupted run with the same id may have left.
  MakeFilm()
      : dir_(fs::temp_directory_path() / ("backlaue_make_film_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~MakeFilm() override { fs::remove_all(dir_); }
  // Changes into the directory first, so that a bare prefix such as "back" puts its files there.
  // The arguments are not quoted, and the shell splits them into words.
  ProcessRun Run(const std::string& args) const {
    return RunShell("cd '" + dir_.string() + "' && BACKLAUE_DATA='" + BACKLAUE_SOURCE_DATA + "' '" +
                    BACKLAUE_MAKE_FILM + "' " + args);
  }
  fs::path dir_;
};

TEST_F(MakeFilm, DrawsEachPlacementWithItsTruth) {
  struct Case {
    std::string args, says;
  };
  const Case cases[] = {
      {"back" + kSilicon + " --pixel-size 0.1 --size 256,256", "on a 256 x 256 film: back.tif"},
      {"tr" + kSilicon + " --pixel-size 0.2 --size 256,256 --placement transmission --distance 30",
       "on a 256 x 256 transmission film: tr.tif"},
      {"top --crystal 1,3,5.6575,5.6575,5.6575,90,90,90,5 --max-index 12 --plane 1,1,1 --rotations "
       "10,20,5"
       " --pixel-size 0.316568 --size 512,512 --placement top --distance 68 --tilt 0.5,-0.3 --turn "
       "0.2",
       "on a 512 x 512 top detector: top.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProcessRun run = Run(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // The first word of the arguments is the prefix shared by the film, its truth table and its
    // calibration file.
    const std::string prefix = c.args.substr(0, c.args.find(' '));
    const auto truth = ReadTestFile(dir_ / (prefix + ".truth.csv"));
    ASSERT_TRUE(truth);
    EXPECT_EQ(truth->substr(0, truth->find('\n')),
              "spot,col,row,x_cm,y_cm,h,k,l,peak,peak_snr,visible");
    // As many rows as the spots it says it drew, and at least a few of them.
    const size_t rows = static_cast<size_t>(std::count(truth->begin(), truth->end(), '\n')) - 1;
    EXPECT_NE(run.out.find("make_film: " + std::to_string(rows) + " spots"), std::string::npos)
        << run.out;
    EXPECT_GE(rows, 10u);
    // Reads the film back through the program's own image reader, so a file that merely exists is
    // not enough.
    const auto image = ReadFilmImage(dir_ / (prefix + ".tif"));
    ASSERT_TRUE(image) << image.error;
    EXPECT_TRUE(fs::exists(dir_ / (prefix + ".tif.calib")));
  }
}

TEST_F(MakeFilm, RefusesADetectorItCannotPlace) {
  struct Case {
    std::string args, says;
  };
  const Case cases[] = {
      {"--placement side", "--placement is back, transmission or top"},
      {"--placement top --mask-radius 20", "a top detector has no collimator hole or beam stop"},
      {"--distance 0", "--distance is in millimetres"},
      {"--distance 20000", "--distance is in millimetres"},
      {"--tilt 50,0", "--tilt is TX,TY in degrees"},
      {"--tilt 1", "--tilt is TX,TY in degrees"},
      {"--turn 190", "--turn is in degrees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Without the added option this is the first command of the test above, which succeeds, so the
    // refusal comes from that option alone.
    const ProcessRun run = Run("bad" + kSilicon + " --pixel-size 0.1 --size 256,256 " + c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("make_film: " + c.says), std::string::npos) << run.err;
    // The refusal has to come before the film is written, leaving no file behind.
    EXPECT_FALSE(fs::exists(dir_ / "bad.tif"));
  }
}

}  // namespace
