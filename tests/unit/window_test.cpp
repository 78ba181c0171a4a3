// The window: under a virtual X server it shows what a headless run shows and prints nothing;
// without a display it says so.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>

#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "image/film_writer.h"
#include "image/spots_table.h"
#include "support/file_support.h"
#include "support/picture_text.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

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
  return "flock -o /tmp/backlaue-xvfb-run.lock xvfb-run -a -f " + authority.string() +
         " -s '-screen 0 " + screen + "' ";
}

TEST(Window, ScriptedKeysGiveTheHeadlessScreen) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / "window_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  std::ofstream(dir / "keys") << "y c f 5.431<Enter> 3<Enter> n s i 3<Enter> 1<Enter>\n";
  const std::string binary = BACKLAUE_BINARY;
  const std::string common = " --keys " + (dir / "keys").string() + " --workdir " +
                             (dir / "work").string() + " --data " + BACKLAUE_SOURCE_DATA;
  // Leaks of the display libraries that SDL loads and unloads at run time are not ours to find.
  const std::string window = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                             XvfbRun(dir, "1400x1000x24") + binary + common + " --screen-text " +
                             (dir / "window.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(window.c_str())), 3);
  std::filesystem::remove(dir / "work" / "XTALULT.ORN");
  const std::string headless =
      binary + " --headless" + common + " --screen-text " + (dir / "headless.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(headless.c_str())), 3);
  const auto from_window = ReadTestFile(dir / "window.txt");
  const auto from_headless = ReadTestFile(dir / "headless.txt");
  ASSERT_TRUE(from_window && from_headless);
  EXPECT_NE(from_headless->find("PLANE TO SIMULATE:"), std::string::npos);
  EXPECT_EQ(*from_window, *from_headless);
}

// A fresh folder for one test, with a working directory in it.
std::filesystem::path FreshDirectory(const char* name) {
  std::filesystem::path dir = std::filesystem::path(BACKLAUE_BUILD_DIR) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "work");
  return dir;
}

TEST(Window, WithoutADisplaySaysSoAndEnds) {
  const std::filesystem::path dir = FreshDirectory("window_no_display");
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u "
      "SDL_VIDEODRIVER " +
      std::string(BACKLAUE_BINARY) + " --workdir " + (dir / "work").string() + " --data " +
      BACKLAUE_SOURCE_DATA + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_EQ(ReadTestFile(dir / "err").value_or("<none>"),
            "backlaue: no display: use --headless or set DISPLAY\n");
  EXPECT_EQ(ReadTestFile(dir / "out").value_or("<none>"), "");
}

// No line on standard error at the start, nor at the bells of a line typed beyond the message
// area (the sound device is whatever the machine has, or none).
TEST(Window, StartsAndRingsWithoutALineOnStandardError) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path dir = FreshDirectory("window_quiet");
  std::ofstream(dir / "keys") << "y c f 5.431<Enter> 3<Enter> n s i 123456789012<Enter>\n";
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout 120 env -u SDL_AUDIODRIVER " +
                              XvfbRun(dir, "1024x768x24") + std::string(BACKLAUE_BINARY) +
                              " --keys " + (dir / "keys").string() + " --workdir " +
                              (dir / "work").string() + " --data " + BACKLAUE_SOURCE_DATA +
                              " --events " + (dir / "events").string() + " --screen-text " +
                              (dir / "screen").string() + " 2>" + (dir / "err").string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3);
  EXPECT_EQ(ReadTestFile(dir / "err").value_or("<none>"), "");
  EXPECT_EQ(ReadTestFile(dir / "events").value_or(""),
            "command MODE CON: RATE=32 DELAY=1\nbell\nbell\nbell\n");
  const std::string screen = ReadTestFile(dir / "screen").value_or("");
  ASSERT_GT(screen.size(), 15u * 81u);
  EXPECT_EQ(screen.substr(15 * 81 + 8, 15), "Redo from start");  // below the prompt of row 15
}

// A true-colour PNG as the film view's picture; empty when it cannot be read.
RgbPicture ReadRgbPicture(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  RgbPicture picture(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 |
                        static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return picture;
}

// The film view in the window: nobody moves the pointer after S, and the window still shows the
// spots found once the search ends (the end of the work wakes the window's wait).
TEST(Window, FilmViewShowsTheSpotsWhenTheSearchEnds) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path dir = FreshDirectory("window_film");
  const FilmCalibration calibration = SmallSiliconCalibration();
  const LaueFilm film = SmallSiliconFilm();
  const std::filesystem::path image = dir / "work" / "si.tif";
  ASSERT_TRUE(WriteFilmTiff16(image, film.film.image, true).ok());
  ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(image), calibration).ok());
  std::ofstream(dir / "keys") << "S\n";
  const std::string command = "cd " + (dir / "work").string() +
                              " && SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                              XvfbRun(dir, "1400x1000x24") + BACKLAUE_BINARY +
                              " film si.tif --keys " + (dir / "keys").string() + " --screenshot " +
                              (dir / "shot.png").string() + " 2>" + (dir / "err").string();
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3);
  EXPECT_EQ(ReadTestFile(dir / "err").value_or("<none>"), "");
  const auto spots = ReadSpotsTable(FilmSpotsPath(image));
  ASSERT_TRUE(spots.ok()) << spots.error;
  ASSERT_GT(spots->size(), 10u);
  const RgbPicture shot = ReadRgbPicture(dir / "shot.png");
  ASSERT_GT(shot.width, 0);
  const std::string count = std::to_string(spots->size()) + " spots";
  EXPECT_NE(StatusText(shot).find(count + " at 6.0 sigma"), std::string::npos) << StatusText(shot);
  // The read-out may name the pixel under the pointer first, wherever the display left it.
  EXPECT_NE(StatusReadout(shot).find(count + "  6.0 sigma"), std::string::npos)
      << StatusReadout(shot);
}

}  // namespace
