// The window under a virtual X server shows the same screen as a headless run of the same keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/file_support.h"

namespace {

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
  const std::string window = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1400x1000x24' " + binary +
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

}  // namespace
