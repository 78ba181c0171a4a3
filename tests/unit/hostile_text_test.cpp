// Outside text that a terminal would obey (escape sequences, bells, carriage returns, DEL, bytes
// that are no UTF-8) reaches no standard output or error of any command: file names, cells and
// keys read from files come back escaped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/quoted_text.h"
#include "image/film_writer.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

struct Hostile {
  const char* name;
  std::string text;     // no single quote, no slash, no NUL: it is also a file name
  std::string escaped;  // how the messages show it
};
const Hostile kHostile[] = {
    {"a title escape", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"a colour escape", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"a bell", "a\ab", "a\\x07b"},
    {"a carriage return", "12\rspots", "12\\rspots"},
    {"DEL", "x\x7fy", "x\\x7fy"},
    {"invalid UTF-8", "\xff\xfe", "\\xff\\xfe"},
    {"the C1 control CSI",
     "\xc2\x9b"
     "31m",
     "\\xc2\\x9b31m"},
};

// Every byte printable ASCII or a line end: nothing a terminal takes for a command.
std::string FirstUnsafeByte(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7e))
      return "byte " + std::to_string(c) + " at " + std::to_string(i);
  }
  return "";
}

// A cell as a CSV field: quoted, so that a carriage return stays inside it.
std::string Field(const std::string& text) { return "\"" + text + "\""; }

// The folder the commands run in, made afresh for each case: a small film with its calibration,
// a spots table and an index row.
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("backlaue_hostile_" + std::to_string(::getpid()));

  void Reset() const {
    fs::remove_all(dir);
    fs::create_directories(dir);
    FilmImage image;
    image.width = image.height = 64;
    image.pixels.assign(size_t{64} * 64, 100.0f);
    image.full_scale = 65535.0f;
    ASSERT_TRUE(WriteFilmTiff16(dir / "film.tif", image, false).ok());
    Put("film.tif.calib",
        "pixel_size_mm = 0.1\ncentre_col = 31.5\ncentre_row = 31.5\nflip = none\n");
    Put("spots.csv", "x_cm,y_cm,intensity\n1,1,5\n-1,2,4\n2,-1,3\n");
    Put("index.csv",
        "rank,u11,u12,u13,u21,u22,u23,u31,u32,u33,indices\n1,1,0,0,0,1,0,0,0,1,1 0 0\n");
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  ProcessRun Run(const std::string& args) const {
    return RunShell("cd '" + dir.string() + "' && " + Program(args) + " < /dev/null");
  }
};

const std::string kCrystal = "--crystal 1,3,5.43,5.43,5.43,90,90,90,5";
const std::string kIndex =
    "index " + kCrystal + " --max-index 4 --angular-tolerance 0.3 --index-tolerance 0.15";
const std::string kRefine = "refine " + kCrystal;
const std::string kIdentify =
    "identify " + kCrystal + " --max-index 4 --angular-tolerance 1 --index-tolerance 0.1";
const std::string kOverlay =
    "overlay film.tif " + kCrystal + " --max-index 4 --plane 1,1,1 --rotations 0,0,0";

// Each road from a file into a message writes what it needs with the hostile text in it and gives
// the command line, whose output must show that text escaped.
TEST(HostileText, NoCommandEchoesIt) {
  const Folder folder;
  const auto cells = [](const std::string& h) { return "x_cm,y_cm\n1,1\n" + Field(h) + ",2\n"; };
  const auto header = [](const std::string& h) {
    return Field(h) + ",x_cm,y_cm," + Field(h) + "\n1,1,1,1\n";
  };
  const std::vector<
      std::pair<const char*, std::function<std::string(const Folder&, const std::string&)>>>
      roads = {
          {"a cell of index's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put("bad.csv", cells(h));
             return kIndex + " --spots-file bad.csv";
           }},
          {"a key of index's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put("bad.csv", header(h));
             return kIndex + " --spots-file bad.csv";
           }},
          {"the name of index's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put(h + ".csv", "x,y\n1,1\n");
             return kIndex + " --spots-file '" + h + ".csv'";
           }},
          {"a cell of refine's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put("bad.csv", cells(h));
             return kRefine + " --spots-file bad.csv --solution index.csv";
           }},
          {"the name of refine's solution",
           [&](const Folder&, const std::string& h) {
             return kRefine + " --spots-file spots.csv --solution '" + h + "'";
           }},
          {"where refine writes its solution",
           [&](const Folder& t, const std::string& h) {
             // A refinement that succeeds: the spots of a simulation, indexed.
             EXPECT_EQ(t.Run("simulate " + kCrystal +
                             " --max-index 6 --plane 1,1,1 --rotations 3,2,0 > sim.csv")
                           .status,
                       0);
             EXPECT_EQ(t.Run(kIndex + " --spots-file sim.csv > sim_index.csv").status, 0);
             return kRefine + " --spots-file sim.csv --solution sim_index.csv --write-solution '" +
                    h + "/none.csv'";
           }},
          {"a cell of identify's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put("bad.csv", cells(h));
             return kIdentify + " --spots-file bad.csv";
           }},
          {"the name of identify's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put(h, "x_cm,y_cm\n1,1\n");
             return kIdentify + " --spots-file '" + h + "'";
           }},
          {"the crystal file",
           [&](const Folder&, const std::string& h) {
             return "simulate --crystal '" + h + "' --max-index 3 --plane 1,1,1 --rotations 0,0,0";
           }},
          {"the name of an image",
           [&](const Folder&, const std::string& h) {
             return "spots '" + h + ".tif' --pixel-size 0.1 --centre 1,1";
           }},
          {"a key of a calibration",
           [&](const Folder& t, const std::string& h) {
             t.Put("film.tif.calib", Field(h) + " = 1\n");
             return std::string("spots film.tif");
           }},
          {"a value of a calibration",
           [&](const Folder& t, const std::string& h) {
             t.Put("film.tif.calib",
                   "pixel_size_mm = 0.1\ncentre_col = 1\ncentre_row = 1\nflip = " + h + "\n");
             return std::string("spots film.tif");
           }},
          {"a cell of overlay's spots",
           [&](const Folder& t, const std::string& h) {
             t.Put("bad.csv", cells(h));
             return kOverlay + " --spots-file bad.csv out.png";
           }},
          {"the name of overlay's picture",
           [&](const Folder&, const std::string& h) { return kOverlay + " '" + h + "/out.png'"; }},
          {"the name of preview's printer file",
           [&](const Folder&, const std::string& h) { return "preview '" + h + ".pcl' out.pdf"; }},
          {"the image of the film view",
           [&](const Folder&, const std::string& h) {
             return "film '" + h + ".tif' --headless --keys /dev/null";
           }},
          {"the key script of the window",
           [&](const Folder&, const std::string& h) { return "--headless --keys '" + h + "'"; }},
          {"the working directory",
           [&](const Folder&, const std::string& h) {
             return "--headless --keys /dev/null --workdir '" + h + "'";
           }},
      };
  for (const Hostile& hostile : kHostile) {
    for (const auto& [road, prepare] : roads) {
      SCOPED_TRACE(std::string(hostile.name) + " through " + road);
      folder.Reset();
      const ProcessRun run = folder.Run(prepare(folder, hostile.text));
      EXPECT_NE(run.status, 0) << PrintableText(run.err);
      EXPECT_EQ(FirstUnsafeByte(run.out), "");
      EXPECT_EQ(FirstUnsafeByte(run.err), "") << PrintableText(run.err);
      // A carriage return ends a line of a calibration file, as it ends a line of a CSV table
      // outside quotes: it reaches no message there.
      const bool line_end = hostile.text.find('\r') != std::string::npos &&
                            std::string(road).find("calibration") != std::string::npos;
      if (!line_end) {
        EXPECT_NE(run.err.find(hostile.escaped), std::string::npos) << PrintableText(run.err);
      }
    }
  }
  fs::remove_all(folder.dir);
}

}  // namespace
