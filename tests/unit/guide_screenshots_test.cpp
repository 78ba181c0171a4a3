// Runs every key script of the user's guide (docs/guide/NAME.keys) through the program and
// compares the screenshot it makes with the picture the guide shows (docs/guide/NAME.png), so
// that the guide's pictures never go stale.
//
// Lines of a script that the program takes as comments steer the run:
//   #@file NAME TEXT   puts a file into the working directory first (\r and \n as escapes);
//   #@film NAME        puts the guide's synthetic silicon film NAME (16-bit TIFF) there, with its
//                      calibration NAME.calib;
//   #@twin-film NAME   the same film with the spots of the Sigma 3 twin of its crystal beside
//                      its own, at two thirds of their strength;
//   #@args ARGS        arguments before the headless options (for example "film si.tif ...");
//   #@print NAME       after the run, previews the printer file into docs/guide/NAME.png too;
//   #@picture F NAME   after the run, compares the PNG file F that the run wrote with NAME.png;
//   #@status N         the expected exit status (3 by default).
// A missing picture is written and the test fails; a mismatch writes NAME.actual.png beside it.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "image/film_writer.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;
const fs::path kGuide = fs::path(BACKLAUE_TEST_DIR).parent_path() / "docs" / "guide";

std::vector<std::string> ScriptNames() { return FileStems(kGuide, ".keys"); }

// The picture as 8-bit RGBA rows, or empty when it cannot be read.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgba;
};
Picture ReadPicture(const fs::path& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return picture;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba = std::move(pixels);
  return picture;
}

void ComparePicture(const fs::path& golden, const fs::path& made) {
  const Picture actual = ReadPicture(made);
  ASSERT_FALSE(actual.rgba.empty()) << "the run made no readable picture " << made;
  if (!fs::exists(golden)) {
    fs::copy_file(made, golden);
    FAIL() << "wrote the missing picture " << golden << "; look at it and run again";
  }
  const Picture expected = ReadPicture(golden);
  fs::path actual_path = golden;
  actual_path.replace_extension(".actual.png");
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.rgba != actual.rgba) {
    fs::copy_file(made, actual_path, fs::copy_options::overwrite_existing);
    size_t differing = 0;
    for (size_t i = 0; i < std::min(expected.rgba.size(), actual.rgba.size()); i += 4) {
      differing += !std::equal(expected.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                               expected.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                               actual.rgba.begin() + static_cast<std::ptrdiff_t>(i));
    }
    FAIL() << golden << " differs (" << differing << " pixels, " << actual.width << " x "
           << actual.height << " against " << expected.width << " x " << expected.height
           << "); see " << actual_path;
  }
  fs::remove(actual_path);
}

// Silicon with (1 1 1) towards the beam, turned by 3 and 2 degrees, on a 1024 x 1024 detector of
// 0.1 mm pixels 5 cm from the crystal, with a module gap, a dead column and hot pixels; with
// `twin`, its Sigma 3 twin (60 degrees about [1 1 1]) drawn over it, each pixel the brighter.
void WriteGuideFilm(const fs::path& path, bool twin = false) {
  FilmOverlaySource silicon;
  silicon.crystal.system = CrystalSystem::kCubic;
  silicon.crystal.lattice = BravaisLattice::kFaceCentred;
  silicon.crystal.lengths = {5.43f, 5.43f, 5.43f};
  silicon.crystal.distance = 5.0f;
  silicon.max_index = 12;
  silicon.orientation = PlaneOrientation{{1, 1, 1}, {3.0f, 2.0f, 0.0f}};
  FilmCalibration calibration;
  calibration.pixel_size_mm = 0.1;
  calibration.centre_col = 511.5;
  calibration.centre_row = 511.5;
  calibration.mask_radius_px = 40.0;
  LaueFilmSettings settings;
  settings.detector.width = 1024;
  settings.detector.height = 1024;
  settings.detector.hole_radius_px = 40.0;
  settings.detector.seed = 3;
  settings.detector.gap_rows = {341};
  settings.detector.dead_cols = {768};
  for (int i = 1; i <= 5; ++i)
    settings.detector.hot_pixels.push_back({1024 * i / 7, 1024 * i / 9, 65535.0f});
  LaueFilm film = MakeLaueFilm(silicon, calibration, settings);
  if (twin) {
    MatrixOrientation turned = OrientationMatrix(silicon.crystal, silicon.orientation);
    turned.u = turned.u * math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.0 * std::numbers::pi / 180.0);
    silicon.orientation = turned;
    settings.peak *= 2.0 / 3.0;
    settings.detector.seed = 4;
    const LaueFilm other = MakeLaueFilm(silicon, calibration, settings);
    std::vector<float>& pixels = film.film.image.pixels;
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = std::max(pixels[i], other.film.image.pixels[i]);
  }
  ASSERT_TRUE(WriteFilmTiff16(path, film.film.image, true).ok());
  ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(path), calibration).ok());
}

class GuideScreenshot : public testing::TestWithParam<std::string> {};

TEST_P(GuideScreenshot, MatchesThePictureOfTheGuide) {
  const std::string name = GetParam();
  const auto script = ReadTestFile(kGuide / (name + ".keys"));
  ASSERT_TRUE(script.has_value());
  const fs::path work =
      fs::temp_directory_path() / ("backlaue_guide_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(work);
  fs::create_directories(work);

  std::string args, print;
  std::vector<std::pair<std::string, std::string>> pictures;
  int status = 3;
  std::istringstream lines(*script);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#@file ", 0) == 0) {
      const size_t blank = line.find(' ', 7);
      std::ofstream(work / line.substr(7, blank - 7), std::ios::binary)
          << UnescapeLineEnds(line.substr(blank + 1));
    } else if (line.rfind("#@film ", 0) == 0) {
      WriteGuideFilm(work / line.substr(7));
    } else if (line.rfind("#@twin-film ", 0) == 0) {
      WriteGuideFilm(work / line.substr(12), true);
    } else if (line.rfind("#@args ", 0) == 0) {
      args = line.substr(7);
    } else if (line.rfind("#@print ", 0) == 0) {
      print = line.substr(8);
    } else if (line.rfind("#@picture ", 0) == 0) {
      const size_t blank = line.find(' ', 10);
      pictures.emplace_back(line.substr(10, blank - 10), line.substr(blank + 1));
    } else if (line.rfind("#@status ", 0) == 0) {
      status = std::stoi(line.substr(9));
    }
  }
  std::ofstream(work / "keys") << *script;
  const bool classic = args.empty();
  const std::string command =
      "cd '" + work.string() + "' && '" + BACKLAUE_BINARY + "' " + args +
      " --headless --keys keys --screenshot shot.png --data '" + BACKLAUE_SOURCE_DATA + "'" +
      (classic ? " --workdir . --printer printer.pcl" : "") + " > out.txt 2>&1";
  const int code = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(code));
  EXPECT_EQ(WEXITSTATUS(code), status) << ReadTestFile(work / "out.txt").value_or("");
  ComparePicture(kGuide / (name + ".png"), work / "shot.png");
  if (!print.empty()) {
    const std::string preview = "cd '" + work.string() + "' && '" + BACKLAUE_BINARY +
                                "' preview printer.pcl page.png > out.txt 2>&1";
    EXPECT_EQ(std::system(preview.c_str()), 0) << ReadTestFile(work / "out.txt").value_or("");
    ComparePicture(kGuide / (print + ".png"), work / "page.png");
  }
  for (const auto& [file, picture] : pictures)
    ComparePicture(kGuide / (picture + ".png"), work / file);
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideScreenshot, testing::ValuesIn(ScriptNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

}  // namespace
