// Tests of the film view driven by key scripts in its headless window, and of the film commands
// spots and overlay on a synthetic Laue film.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/file_support.h"
#include "support/picture_text.h"
#include "film/calibration_file.h"
#include "film/film_contrast.h"
#include "film/film_writer.h"
#include "film/image_reader.h"
#include "film/laue_film.h"
#include "film/spots_table.h"
#include "platform/headless/headless_film_window.h"
#include "platform/headless/key_script.h"
#include "print/film_report.h"
#include "ui/film_view.h"
#include "ui/film_viewport.h"

namespace {

namespace fs = std::filesystem;

// Silicon (cubic F) with (1 1 1) towards the beam, slightly turned, on a 400 x 300 film of
// 0.25 mm pixels 5 cm from the crystal.
FilmOverlaySource Silicon() {
  FilmOverlaySource source;
  source.crystal.system = kCubic;
  source.crystal.lattice = kFaceCentred;
  source.crystal.lengths = {5.43f, 5.43f, 5.43f};
  source.crystal.distance = 5.0f;
  source.max_index = 8;
  source.orientation = PlaneOrientation{{1, 1, 1}, {3.0f, 2.0f, 0.0f}};
  return source;
}

FilmCalibration SmallCalibration() {
  FilmCalibration c;
  c.pixel_size_mm = 0.25;
  c.centre_col = 210.0;
  c.centre_row = 140.0;
  c.mask_radius_px = 12.0;
  return c;
}

class FilmViewTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("backlaue_film_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    LaueFilmSettings settings;
    settings.detector.width = 400;
    settings.detector.height = 300;
    settings.detector.seed = 11;
    film_ = MakeLaueFilm(Silicon(), SmallCalibration(), settings);
    image_ = dir_ / "si.tif";
    ASSERT_TRUE(WriteFilmTiff16(image_, film_.film.image, true).ok());
    ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(image_), SmallCalibration()).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the view on the film with the script; the window keeps the last picture.
  int RunView(const std::string& script, HeadlessFilmWindow*& window_out) {
    std::string error;
    const auto keys = ParseKeyScript(script, error);
    EXPECT_TRUE(keys.has_value()) << error;
    window_ = std::make_unique<HeadlessFilmWindow>(keys.value_or(std::vector<std::string>{}));
    window_out = window_.get();
    FilmViewInputs inputs;
    inputs.image_path = image_;
    inputs.image = *ReadFilmImage(image_);
    inputs.calibration = SmallCalibration();
    inputs.overlay = Silicon();
    if (fs::exists(FilmSpotsPath(image_))) inputs.spots = *ReadSpotsTable(FilmSpotsPath(image_));
    return RunFilmView(*window_, std::move(inputs));
  }

  std::vector<FilmSpot> SavedSpots() const {
    const auto spots = ReadSpotsTable(FilmSpotsPath(image_));
    return spots ? *spots : std::vector<FilmSpot>{};
  }

  // The window point of an image pixel in the fitted view of the headless window.
  static WindowPoint OnScreen(double col, double row) {
    const FilmViewport fit = FitFilmViewport(400, 300, kHeadlessFilmWidth, kHeadlessFilmHeight - 20);
    return ImageToWindow(fit, col, row);
  }
  static std::string Click(const char* kind, const WindowPoint& w) {
    return std::string("<") + kind + " " + std::to_string(static_cast<int>(std::lround(w.x))) + "," +
           std::to_string(static_cast<int>(std::lround(w.y))) + ">";
  }

  fs::path dir_;
  fs::path image_;
  LaueFilm film_;
  std::unique_ptr<HeadlessFilmWindow> window_;
};

TEST_F(FilmViewTest, SearchClickAndRightClickEditTheSpotsKeptBesideTheImage) {
  HeadlessFilmWindow* window = nullptr;
  // The search finds the clearly visible spots and writes them at once.
  EXPECT_EQ(RunView("S", window), 3);
  const std::vector<FilmSpot> found = SavedSpots();
  size_t strong = 0;
  for (size_t i = 0; i < film_.spots.size(); ++i) strong += film_.film.visible[i] && film_.film.peak_snr[i] >= 8.0;
  ASSERT_GT(strong, 10u);
  EXPECT_GE(found.size(), strong * 9 / 10);

  // A right click on the first spot removes it; a click near a true spot that was removed puts
  // it back at its centre. The view opened again reads the kept spots back.
  const FilmSpot first = found.front();
  EXPECT_EQ(RunView(Click("RightClick", OnScreen(first.col, first.row)), window), 3);
  ASSERT_EQ(SavedSpots().size(), found.size() - 1);
  EXPECT_EQ(RunView(Click("Click", OnScreen(first.col + 1.2, first.row - 0.8)), window), 3);
  const std::vector<FilmSpot> back = SavedSpots();
  ASSERT_EQ(back.size(), found.size());
  EXPECT_NEAR(back.back().col, first.col, 0.3);
  EXPECT_NEAR(back.back().row, first.row, 0.3);

  // A right click far from every spot and a click in the collimator hole change nothing.
  EXPECT_EQ(RunView(Click("RightClick", WindowPoint{2, 2}) + Click("Click", OnScreen(210, 140)), window), 3);
  EXPECT_EQ(SavedSpots().size(), found.size());
  // Esc leaves with status 0.
  EXPECT_EQ(RunView("<Esc>", window), 0);
}

TEST_F(FilmViewTest, BeamCentreSetByAClickMovesTheFilmCoordinatesAndIsKept) {
  HeadlessFilmWindow* window = nullptr;
  EXPECT_EQ(RunView("S B" + Click("Click", OnScreen(200, 150)), window), 3);
  const auto kept = ReadFilmCalibration(FilmCalibrationPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_NEAR(kept->centre_col, 200.0, 0.5);
  EXPECT_NEAR(kept->centre_row, 150.0, 0.5);
  for (const FilmSpot& s : SavedSpots()) {
    const FilmPoint film = PixelToFilm(*kept, s.col, s.row);
    EXPECT_NEAR(s.x_cm, film.x_cm, 1e-4);
    EXPECT_NEAR(s.y_cm, film.y_cm, 1e-4);
  }
}

TEST_F(FilmViewTest, OverlayDrawsTheSimulatedSpotsWhereTheFilmHasThem) {
  HeadlessFilmWindow* window = nullptr;
  EXPECT_EQ(RunView("O", window), 3);
  const RgbPicture& shown = window->shown();
  ASSERT_EQ(shown.width, kHeadlessFilmWidth);
  ASSERT_EQ(shown.height, kHeadlessFilmHeight);
  // Each circle of a strong spot has overlay-coloured pixels on its ring (radius 6 without
  // intensities): look for them around a few strong spots.
  int rings = 0, looked = 0;
  for (size_t i = 0; i < film_.spots.size() && looked < 10; ++i) {
    if (!film_.film.visible[i] || film_.film.peak_snr[i] < 20.0) continue;
    ++looked;
    const WindowPoint w = OnScreen(film_.spots[i].col, film_.spots[i].row);
    bool ring = false;
    for (int dy = -7; dy <= 7 && !ring; ++dy) {
      for (int dx = -7; dx <= 7 && !ring; ++dx) {
        const int x = static_cast<int>(std::lround(w.x)) + dx, y = static_cast<int>(std::lround(w.y)) + dy;
        if (x < 0 || y < 0 || x >= shown.width || y >= shown.height) continue;
        ring = shown.pixels[static_cast<size_t>(y) * shown.width + x] == 0xFFA020u;
      }
    }
    rings += ring;
  }
  EXPECT_GT(looked, 3);
  EXPECT_EQ(rings, looked);
}

TEST_F(FilmViewTest, SpotsAndOverlayCommands) {
  std::ostringstream out, err;
  ASSERT_EQ(RunSpotsCommand({image_.string(), "--format", "json"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str().front(), '[');
  out.str("");
  ASSERT_EQ(RunSpotsCommand({image_.string(), "--threshold", "8", "--max-spots", "5"}, out, err), 0) << err.str();
  std::istringstream lines(out.str());
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "spot,col,row,x_cm,y_cm,intensity,background,snr");
  int rows = 0;
  for (std::string line; std::getline(lines, line);) ++rows;
  EXPECT_EQ(rows, 5);

  const std::string crystal = "1,3,5.43,5.43,5.43,90,90,90,5";
  for (const char* name : {"overlay.png", "overlay.pdf"}) {
    const fs::path file = dir_ / name;
    EXPECT_EQ(RunOverlayCommand({image_.string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1",
                                 "--rotations", "3,2,0", file.string()},
                                SourceDataPaths(dir_), out, err),
              0)
        << err.str();
    EXPECT_GT(fs::file_size(file), 1000u) << name;
  }
  struct Bad {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Bad> bad = {
      {{image_.string(), "--crystal", crystal, "--max-index", "8", (dir_ / "o.png").string()}, 2},  // no orientation
      {{image_.string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1", "--rotations", "0,0,0",
        (dir_ / "o.gif").string()},
       1},
      {{(dir_ / "missing.tif").string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1",
        "--rotations", "0,0,0", (dir_ / "o.png").string()},
       1},
      {{image_.string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1", "--rotations", "0,0,0",
        "/dev/full"},
       1},
  };
  for (const Bad& b : bad) {
    std::ostringstream o, e;
    EXPECT_EQ(RunOverlayCommand(b.args, SourceDataPaths(dir_), o, e), b.status) << b.args.back() << ": " << e.str();
  }
  EXPECT_TRUE(fs::exists("/dev/full"));
  // Without a calibration the spots need the pixel size and the centre.
  fs::remove(FilmCalibrationPath(image_));
  EXPECT_EQ(RunSpotsCommand({image_.string()}, out, err), 2);
  EXPECT_EQ(RunSpotsCommand({image_.string(), "--pixel-size", "0.25", "--centre", "210,140"}, out, err), 0);
  EXPECT_TRUE(fs::exists(FilmCalibrationPath(image_)));
}

TEST_F(FilmViewTest, IndexRefineSettingAnglesAndReportFromTheKeys) {
  HeadlessFilmWindow* window = nullptr;
  // Keys out of order first: no spots to index, nothing to refine or step through, no angles.
  EXPECT_EQ(RunView("R <Tab> A X", window), 3);
  // The whole road: the report is written as PDF and PNG; a plane typed badly is refused.
  EXPECT_EQ(RunView("S X R A 0<Space>0<Space>0<Enter> A 1<Space>1<Space>1<Enter> P", window), 3);
  EXPECT_GT(fs::file_size(dir_ / "si.tif.report.pdf"), 1000u);
  EXPECT_GT(fs::file_size(dir_ / "si.tif.report.png"), 1000u);
  // Esc while typing the plane only ends the typing.
  EXPECT_EQ(RunView("S X R A 1<Esc> <Esc>", window), 0);
}

TEST_F(FilmViewTest, ReportIsOneA4PageAndAFailedWriteLeavesNoFile) {
  const auto image = ReadFilmImage(image_);
  ASSERT_TRUE(image.ok());
  const OverlayPicture picture{*image, SmallCalibration(), AutoFilmContrast(image->pixels.data(), image->pixels.size()),
                                SimulateOverlaySpots(Silicon(), SmallCalibration(), 400, 300), {}};
  FilmReport report{"si.tif", picture, Silicon().crystal, std::nullopt, {}, {}, ""};
  report.u = std::array<std::array<double, 3>, 3>{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  report.refined.push_back({"distance_cm", 5.01, 0.02, true});
  report.refined.push_back({"tilt_x_deg", 0.0, 0.0, false});
  report.setting_angles.push_back("Alpha 1.00 +- 0.02, Beta -2.00 +- 0.03");
  report.uniqueness = "12 more spots than the next orientation, 23.4 degrees away";
  const fs::path pdf = dir_ / "report.pdf";
  ASSERT_TRUE(WriteFilmReport(report, pdf).ok());
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
  size_t pages = 0;
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1)) {
    if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  EXPECT_EQ(pages, 1u);
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 595.27"), std::string::npos);
  EXPECT_FALSE(WriteFilmReport(report, "/dev/full").ok());
  EXPECT_TRUE(fs::exists("/dev/full"));
  EXPECT_FALSE(WriteFilmReport(report, dir_ / "missing" / "r.pdf").ok());
}

// The overlay's labels and the film report are drawn in the one face of the program's font file,
// whatever the machine's font configuration calls "monospace": here a configuration that makes it
// a serif face gives the same files.
TEST_F(FilmViewTest, OverlayAndReportDoNotDependOnTheInstalledFonts) {
  const fs::path conf = dir_ / "fonts.conf";
  ASSERT_TRUE(WriteFileAtomically(
      conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "<dir>/usr/share/fonts</dir>\n<cachedir>" + (dir_ / "cache").string() + "</cachedir>\n"
            "<match target=\"pattern\"><test name=\"family\"><string>monospace</string></test>"
            "<edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>DejaVu Serif</string>"
            "</edit></match>\n</fontconfig>\n"));
  ASSERT_TRUE(WriteFileAtomically(dir_ / "keys", "S X P"));
  const std::string crystal = "1,3,5.43,5.43,5.43,90,90,90,5";
  const std::string binary = BACKLAUE_BINARY;
  // Draws the overlay and the report into the folder `name`, under the environment `env`.
  const auto draw = [&](const std::string& name, const std::string& env) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    fs::copy_file(image_, folder / "si.tif");
    fs::copy_file(FilmCalibrationPath(image_), FilmCalibrationPath(folder / "si.tif"));
    const std::string film = (folder / "si.tif").string();
    const std::string overlay = env + " " + binary + " overlay " + film + " --crystal " + crystal +
                                " --max-index 8 --plane 1,1,1 --rotations 3,2,0 " + (folder / "o.png").string();
    EXPECT_EQ(std::system(overlay.c_str()), 0) << overlay;
    const std::string view = env + " " + binary + " film " + film + " --crystal " + crystal +
                             " --max-index 8 --headless --keys " + (dir_ / "keys").string() + " > /dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(view.c_str())), 3) << view;
  };
  draw("here", "");
  draw("there", "FONTCONFIG_FILE=" + conf.string());
  for (const char* file : {"o.png", "si.tif.report.png"}) {
    const auto here = ReadTestFile(dir_ / "here" / file), there = ReadTestFile(dir_ / "there" / file);
    ASSERT_TRUE(here && there) << file;
    EXPECT_TRUE(*here == *there) << file;
  }
}

// The status line as the window shows it: the message at the left, the read-out at the right.
std::string StatusLine(const HeadlessFilmWindow& window) {
  return PictureText(window.shown(), 4, kHeadlessFilmHeight - 20 + 2, 0xE0E0E0u);
}

// The number after the last `name` in the text (the read-out at the right), or NaN.
double NumberAfter(const std::string& text, const std::string& name) {
  const size_t at = text.rfind(name);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + name.size(), nullptr);
}

TEST_F(FilmViewTest, StatusLineShowsTheContrastLimitsAndWhenTheyAreAutomatic) {
  const auto image = ReadFilmImage(image_);
  ASSERT_TRUE(image.ok());
  const FilmContrast automatic = AutoFilmContrast(image->pixels.data(), image->pixels.size());
  const double width = automatic.white - automatic.black;
  struct Case {
    const char* keys;
    bool automatic;
    double black, white;
  };
  const Case cases[] = {
      {"", true, automatic.black, automatic.white},
      {"C", true, automatic.black, automatic.white},
      {"]", false, automatic.black + 0.05 * width, automatic.white},
      {"[ [", false, automatic.black - 0.1 * width, automatic.white},
      {"}", false, automatic.black, automatic.white + 0.05 * width},
      {"] C", true, automatic.black, automatic.white},
      {"{ L", false, automatic.black, automatic.white - 0.05 * width},
  };
  HeadlessFilmWindow* window = nullptr;
  for (const Case& c : cases) {
    EXPECT_EQ(RunView(c.keys, window), 3);
    const std::string status = StatusLine(*window);
    EXPECT_EQ(status.find("Automatic contrast") != std::string::npos, c.automatic) << c.keys << ": " << status;
    EXPECT_NEAR(NumberAfter(status, "black "), c.black, 1.0) << c.keys << ": " << status;
    EXPECT_NEAR(NumberAfter(status, " white "), c.white, 1.0) << c.keys << ": " << status;
  }
}

// The pixels of the picture in one colour.
size_t CountColour(const RgbPicture& picture, uint32_t colour) {
  return static_cast<size_t>(std::count(picture.pixels.begin(), picture.pixels.end(), colour));
}

TEST_F(FilmViewTest, LabelsAreOutlinedStayOnTheImageAndNThinsAndHidesThem) {
  constexpr uint32_t kLabel = 0xFFE070u, kOutline = 0x000000u;
  HeadlessFilmWindow* window = nullptr;
  std::vector<size_t> counts;
  for (const char* keys : {"O", "O N", "O N N", "O N N N"}) {
    EXPECT_EQ(RunView(keys, window), 3);
    const RgbPicture& shown = window->shown();
    counts.push_back(CountColour(shown, kLabel));
    const WindowPoint top_left = OnScreen(-0.5, -0.5), bottom_right = OnScreen(399.5, 299.5);
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        if (shown.pixels[static_cast<size_t>(y) * shown.width + x] != kLabel) continue;
        ASSERT_TRUE(x >= top_left.x && x < bottom_right.x && y >= top_left.y && y < bottom_right.y)
            << keys << ": a label at " << x << "," << y << " is off the image";
        // Every pixel of a label is edged by the label or its dark outline: readable on any grey.
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t next = shown.pixels[static_cast<size_t>(y + dy) * shown.width + x + dx];
            ASSERT_TRUE(next == kLabel || next == kOutline) << keys << " at " << x + dx << "," << y + dy;
          }
        }
      }
    }
  }
  // All, then (no material: no intensities) the lowest indices, then none, then all again.
  EXPECT_GT(counts[0], 0u);
  EXPECT_GT(counts[1], 0u);
  EXPECT_LT(counts[1], counts[0]);
  EXPECT_EQ(counts[2], 0u);
  EXPECT_EQ(counts[3], counts[0]);
  EXPECT_NE(StatusLine(*window).find("Labels"), std::string::npos) << StatusLine(*window);
}

TEST_F(FilmViewTest, VShowsTheHistogramWithTheLimitsMarked) {
  constexpr uint32_t kBlackMark = 0x50A0FFu, kWhiteMark = 0xFFFF40u;
  HeadlessFilmWindow* window = nullptr;
  // The column of the mark: a vertical line of the colour, taller than any glyph.
  const auto mark_column = [&](uint32_t colour) {
    const RgbPicture& shown = window->shown();
    for (int x = 0; x < shown.width; ++x) {
      int run = 0;
      for (int y = 0; y < shown.height && run < 40; ++y) {
        run = shown.pixels[static_cast<size_t>(y) * shown.width + x] == colour ? run + 1 : 0;
      }
      if (run >= 40) return x;
    }
    return -1;
  };
  EXPECT_EQ(RunView("", window), 3);
  EXPECT_EQ(mark_column(kBlackMark), -1);
  EXPECT_EQ(RunView("V", window), 3);
  const int black = mark_column(kBlackMark), white = mark_column(kWhiteMark);
  EXPECT_GT(black, 0);
  EXPECT_GT(white, black);
  // The panel's title, above the plot at its lower left.
  const int title_y = kHeadlessFilmHeight - 20 - 8 - 152 + 8;
  EXPECT_EQ(PictureText(window->shown(), 16, title_y, 0xE0E0E0u).find("Pixels, log count"), 0u);
  // Raising the black limit moves its mark to the right, towards white; V again hides it all.
  EXPECT_EQ(RunView("V ] ] ]", window), 3);
  EXPECT_GT(mark_column(kBlackMark), black);
  EXPECT_LT(mark_column(kBlackMark), white);
  EXPECT_EQ(RunView("V V", window), 3);
  EXPECT_EQ(mark_column(kBlackMark), -1);
}

// A PNG file as a true-colour picture, empty when it cannot be read.
RgbPicture ReadPngPicture(const fs::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  RgbPicture picture(static_cast<int>(png.width), static_cast<int>(png.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return picture;
}

TEST_F(FilmViewTest, ReportKeepsTheMarksAndLabelsOnTheFilm) {
  const auto image = ReadFilmImage(image_);
  ASSERT_TRUE(image.ok());
  const OverlayPicture picture{*image, SmallCalibration(), AutoFilmContrast(image->pixels.data(), image->pixels.size()),
                                SimulateOverlaySpots(Silicon(), SmallCalibration(), 400, 300, 20.0), {}};
  const FilmReport report{"si.tif", picture, Silicon().crystal, std::nullopt, {}, {}, ""};
  const fs::path png = dir_ / "report.png";
  ASSERT_TRUE(WriteFilmReport(report, png).ok());
  const RgbPicture page = ReadPngPicture(png);
  ASSERT_GT(page.width, 0);
  // The film lies at 40 points from the left and 65.5 from the top, 360 points wide (400 pixels
  // at 0.9 points), on a page of 150 dots to the inch.
  constexpr double kDots = 150.0 / 72.0;
  const double left = 40.0 * kDots, top = 65.5 * kDots, right = (40.0 + 360.0) * kDots, bottom = (65.5 + 270.0) * kDots;
  size_t outside = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1) continue;
      const uint32_t p = page.pixels[static_cast<size_t>(y) * page.width + x];
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      // The orange of the circles and the yellow of the labels; the headings are a dark brown.
      outside += r > 200 && g > 110 && b < 170 && r - b > 80;
    }
  }
  EXPECT_EQ(outside, 0u);
}

}  // namespace
