// A run that opens no window and reads no HDF5 file starts without the libraries of either: SDL
// (sound, X, Wayland, D-Bus) and libhdf5 (network and crypto) are loaded only by their modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_support.h"

using namespace backlaue;

namespace {

struct StartCase {
  const char* name;
  std::string args;
};

TEST(StartUp, NoWindowAndNoHdf5LibrariesAreLoadedUntilNeeded) {
  const std::filesystem::path work = std::filesystem::path(BACKLAUE_BUILD_DIR) / "startup_test";
  std::filesystem::remove_all(work);
  const StartCase starts[] = {
      {"version", "--version"},
      {"simulate",
       "simulate --crystal 1,3,5.431,5.431,5.431,90,90,90,3 --max-index 3 --plane 0,0,1 "
       "--rotations 0,0,0"},
      {"identify help", "identify --help"},
      {"headless", "--headless --keys /dev/null --workdir " + work.string()},
  };
  for (const StartCase& start : starts) {
    SCOPED_TRACE(start.name);
    // The dynamic loader names every object it opens on standard error.
    const ProcessRun run = RunShell("LD_DEBUG=files " + Program(start.args));
    ASSERT_NE(run.err.find("file=libstdc++"), std::string::npos) << "the loader said nothing";
    for (const char* library : {"libSDL2", "libhdf5", "libasound", "libpulse", "libwayland",
                                "libdbus", "libcurl", "backlaue-window", "backlaue-hdf5"}) {
      EXPECT_EQ(run.err.find(std::string("file=") + library), std::string::npos)
          << library << " is loaded";
    }
  }
  std::filesystem::remove_all(work);
}

}  // namespace
