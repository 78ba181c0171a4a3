// A run starts without the libraries it does not use: SDL (sound, X, Wayland, D-Bus), libhdf5
// (network and crypto), cairo (fonts, pixman, X) and the decoders of TIFF, JPEG, JPEG 2000 and GIF
// are loaded only by their modules, and only when a window opens, a file of theirs is read or a
// picture is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "image/film_writer.h"
#include "support/process_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// The file names of the objects that the dynamic loader opened, as LD_DEBUG=files tells them on
// standard error ("file=libcairo.so.2 [0];  needed by ...", "file=/path/backlaue-drawing.so ...").
std::set<std::string> LoadedObjects(const std::string& err) {
  std::set<std::string> loaded;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("file=");
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at + 5, line.find_first_of(" \t", at) - at - 5);
    loaded.insert(fs::path(path).filename().string());
  }
  return loaded;
}

// The objects of `loaded` whose names begin with `library`.
std::string Matching(const std::set<std::string>& loaded, const std::string& library) {
  std::string found;
  for (const std::string& name : loaded) {
    if (name.rfind(library, 0) == 0) found += (found.empty() ? "" : " ") + name;
  }
  return found;
}

const std::vector<std::string> kWindowLibraries = {"libSDL2",    "libasound", "libpulse",
                                                   "libwayland", "libdbus",   "backlaue-window"};
const std::vector<std::string> kHdf5Libraries = {"libhdf5", "libcurl", "backlaue-hdf5"};
const std::vector<std::string> kDrawingLibraries = {
    "libcairo", "libfreetype", "libfontconfig", "libpixman",       "libX11",
    "libxcb",   "libXrender",  "libXext",       "backlaue-drawing"};
const std::vector<std::string> kDecoderLibraries = {
    "libtiff", "libjpeg", "libopenjp2", "libgif",     "libwebp",          "libjbig",
    "libLerc", "libzstd", "liblzma",    "libdeflate", "backlaue-decoders"};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> all;
  for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a test: CTest runs the tests of this fixture side by side.
    work_ = fs::path(BACKLAUE_BUILD_DIR) /
            (std::string("startup_test_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // A small film with two spots, as a 16-bit TIFF and PNG.
  std::string Film(const char* extension) const {
    FilmImage film;
    film.width = 64;
    film.height = 48;
    film.pixels.assign(size_t{64} * 48, 100.0f);
    film.pixels[20 * 64 + 16] = 4000.0f;
    film.pixels[30 * 64 + 40] = 3000.0f;
    const fs::path path = work_ / (std::string("film.") + extension);
    const Status written = std::string(extension) == "tif" ? WriteFilmTiff16(path, film, true)
                                                           : WriteFilmPng16(path, film);
    EXPECT_TRUE(written.ok()) << written.error;
    return path.string();
  }

  fs::path work_;
};

const std::string kCrystal = "--crystal 1,3,5.431,5.431,5.431,90,90,90,3";

// The batch commands that neither draw nor read an image, every command's --help and a headless
// run of the classic program load none of the modules' libraries.
TEST_F(StartUp, RunsThatDrawNothingAndReadNoImageLoadNoModuleLibraries) {
  std::vector<std::pair<std::string, std::string>> starts = {
      {"version", "--version"},
      {"simulate", "simulate " + kCrystal + " --max-index 3 --plane 0,0,1 --rotations 0,0,0"},
      {"identify",
       "identify " + kCrystal +
           " --max-index 3 --angular-tolerance 1 --index-tolerance 0.2 --spot 1,0 --spot 0,1"},
      {"angles", "angles " + kCrystal + " --orientation 0,0,0,0 --axis 0,0,1 --plane 1,1,1"},
      {"film help", "film --help"},
      {"headless", "--headless --keys /dev/null --workdir " + work_.string()},
  };
  for (const std::string_view name : BatchCommandNames())
    starts.emplace_back(std::string(name) + " help", std::string(name) + " --help");
  const std::vector<std::string> absent =
      Joined({kWindowLibraries, kHdf5Libraries, kDrawingLibraries, kDecoderLibraries});
  for (const auto& [name, args] : starts) {
    SCOPED_TRACE(name);
    const ProcessRun run = RunShell("LD_DEBUG=files " + Program(args));
    EXPECT_NE(run.status, -1);
    const std::set<std::string> loaded = LoadedObjects(run.err);
    ASSERT_NE(Matching(loaded, "libstdc++"), "") << "the loader said nothing";
    for (const std::string& library : absent)
      EXPECT_EQ(Matching(loaded, library), "") << library << " is loaded";
  }
}

// A run loads a module when it needs it, and only that one: the decoders for a TIFF, none for a
// PNG (the program reads those itself), the drawing for an overlay.
TEST_F(StartUp, AModuleIsLoadedWhenItsWorkComes) {
  const std::string tiff = Film("tif"), png = Film("png");
  const std::string spots = " --pixel-size 0.1 --centre 32,24 --mask-radius 0";
  const std::string overlay = " " + kCrystal +
                              " --max-index 3 --plane 0,0,1 --rotations 0,0,0 --pixel-size 0.1 "
                              "--centre 32,24 ";
  struct LoadCase {
    const char* name;
    std::string args;
    std::vector<std::string> present, absent;
  };
  const LoadCase cases[] = {
      {"spots of a TIFF",
       "spots " + tiff + spots,
       {"backlaue-decoders", "libtiff"},
       Joined({kWindowLibraries, kHdf5Libraries, kDrawingLibraries})},
      {"spots of a PNG",
       "spots " + png + spots,
       {},
       Joined({kWindowLibraries, kHdf5Libraries, kDrawingLibraries, kDecoderLibraries})},
      {"overlay of a PNG",
       "overlay " + png + overlay + (work_ / "o.png").string(),
       {"backlaue-drawing", "libcairo"},
       Joined({kWindowLibraries, kHdf5Libraries, kDecoderLibraries})},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = RunShell("LD_DEBUG=files " + Program(c.args));
    EXPECT_EQ(run.status, 0) << run.err.substr(run.err.size() -
                                               std::min<size_t>(run.err.size(), 600));
    const std::set<std::string> loaded = LoadedObjects(run.err);
    for (const std::string& library : c.present)
      EXPECT_NE(Matching(loaded, library), "") << library << " is not loaded";
    for (const std::string& library : c.absent)
      EXPECT_EQ(Matching(loaded, library), "") << library << " is loaded";
  }
}

// A program whose modules are not where it looks says which one is missing and fails; it does
// not crash, and what needs no module still works.
TEST_F(StartUp, AMissingModuleIsNamedAndTheRunFails) {
  const std::string tiff = Film("tif"), png = Film("png");
  // Outside the build tree and without modules beside it, the copy finds none.
  const fs::path alone = fs::temp_directory_path() / "backlaue_startup_alone";
  fs::remove_all(alone);
  fs::create_directories(alone);
  fs::copy_file(BACKLAUE_BINARY, alone / "backlaue");
  const std::string program = (alone / "backlaue").string();
  const std::string calibration = " --pixel-size 0.1 --centre 32,24 --mask-radius 0";
  struct MissingCase {
    const char* name;
    std::string args;
    int status;
    std::string said;  // on standard error
  };
  const MissingCase cases[] = {
      {"spots of a TIFF", "spots " + tiff + calibration, 1,
       "the module backlaue-decoders.so is not installed"},
      {"overlay",
       "overlay " + png + " " + kCrystal + " --max-index 3 --plane 0,0,1 --rotations 0,0,0" +
           calibration + " " + (work_ / "o.png").string(),
       1, "the module backlaue-drawing.so is not installed"},
      {"spots of a PNG", "spots " + png + calibration, 0, ""},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = RunShell(program + " " + c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "o.png"));
  fs::remove_all(alone);
}

}  // namespace
