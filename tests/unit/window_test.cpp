// The window: under a virtual X server it shows what a headless run shows and prints nothing;
// without a display it says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/file_support.h"

namespace {

// xvfb-run on a screen of the given size, with its X authority file in `dir`. Without a file of
// its own, xvfb-run makes a temporary folder for one and now and then fails to remove it, which
// it reports as an error of the run. It picks a free display number without a lock, so two runs
// started at once can pick the same one; CTest runs tests side by side, so these runs take turns
// (flock -o: the X server that xvfb-run starts must not inherit the lock, or one that outlives
// its run would hold it for good).
std::string XvfbRun(const std::filesystem::path& dir, const std::string& screen) {
  const std::filesystem::path authority = dir / "Xauthority";
  std::ofstream(authority).flush();  // an empty file keeps xauth from warning that there is none
  return "flock -o /tmp/backlaue-xvfb-run.lock xvfb-run -a -f " + authority.string() + " -s '-screen 0 " + screen + "' ";
}

TEST(Window, ScriptedKeysGiveTheHeadlessScreen) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "window_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  std::ofstream(dir / "keys") << "y c f 5.431<Enter> 3<Enter> n s i 3<Enter> 1<Enter>\n";
  const std::string binary = BACKLAUE_BINARY;
  const std::string common = " --keys " + (dir / "keys").string() + " --workdir " + (dir / "work").string() +
                             " --data " + BACKLAUE_SOURCE_DATA;
  // Leaks of the display libraries that SDL loads and unloads at run time are not ours to find.
  const std::string window = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + XvfbRun(dir, "1400x1000x24") + binary +
                             common + " --screen-text " + (dir / "window.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(window.c_str())), 3);
  std::filesystem::remove(dir / "work" / "XTALULT.ORN");
  const std::string headless = binary + " --headless" + common + " --screen-text " + (dir / "headless.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(headless.c_str())), 3);
  const auto from_window = ReadTestFile(dir / "window.txt");
  const auto from_headless = ReadTestFile(dir / "headless.txt");
  ASSERT_TRUE(from_window && from_headless);
  EXPECT_NE(from_headless->find("PLANE TO SIMULATE:"), std::string::npos);
  EXPECT_EQ(*from_window, *from_headless);
}

// A fresh folder for one test, with a working directory in it.
std::filesystem::path FreshDirectory(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  return dir;
}

TEST(Window, WithoutADisplaySaysSoAndEnds) {
  const std::filesystem::path dir = FreshDirectory("window_no_display");
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                              std::string(BACKLAUE_BINARY) + " --workdir " + (dir / "work").string() + " --data " +
                              BACKLAUE_SOURCE_DATA + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_EQ(ReadTestFile(dir / "err").value_or("<none>"), "backlaue: no display: use --headless or set DISPLAY\n");
  EXPECT_EQ(ReadTestFile(dir / "out").value_or("<none>"), "");
}

// No line on standard error at the start, nor at the bells of a line typed beyond the message
// area (the sound device is whatever the machine has, or none).
TEST(Window, StartsAndRingsWithoutALineOnStandardError) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path dir = FreshDirectory("window_quiet");
  std::ofstream(dir / "keys") << "y c f 5.431<Enter> 3<Enter> n s i 123456789012<Enter>\n";
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 timeout 120 env -u SDL_AUDIODRIVER " + XvfbRun(dir, "1024x768x24") +
      std::string(BACKLAUE_BINARY) + " --keys " + (dir / "keys").string() + " --workdir " + (dir / "work").string() +
      " --data " + BACKLAUE_SOURCE_DATA + " --events " + (dir / "events").string() + " --screen-text " +
      (dir / "screen").string() + " 2>" + (dir / "err").string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3);
  EXPECT_EQ(ReadTestFile(dir / "err").value_or("<none>"), "");
  EXPECT_EQ(ReadTestFile(dir / "events").value_or(""),
            "command MODE CON: RATE=32 DELAY=1\nbell\nbell\nbell\n");
  const std::string screen = ReadTestFile(dir / "screen").value_or("");
  ASSERT_GT(screen.size(), 15u * 81u);
  EXPECT_EQ(screen.substr(15 * 81 + 8, 15), "Redo from start");  // below the prompt of row 15
}

}  // namespace
