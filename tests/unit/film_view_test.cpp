// Tests of the film view driven by key scripts in its headless window, and of the film commands
// spots and overlay on a synthetic Laue film.
#include "ui/film_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "film/calibration_file.h"
#include "film/kept_solution.h"
#include "film/laue_film.h"
#include "film/solution_file.h"
#include "image/dark_spots.h"
#include "image/film_contrast.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spots_lock.h"
#include "image/spots_table.h"
#include "platform/headless/headless_film_window.h"
#include "platform/headless/key_script.h"
#include "platform/pointer.h"
#include "print/film_report.h"
#include "support/file_support.h"
#include "support/picture_text.h"
#include "support/png_picture.h"
#include "support/small_silicon_film.h"
#include "ui/film_edits.h"
#include "ui/film_picture.h"
#include "ui/film_status_text.h"
#include "ui/film_viewport.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

FilmOverlaySource Silicon() { return SmallSiliconSource(); }
FilmCalibration SmallCalibration() { return SmallSiliconCalibration(); }

class FilmViewTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("backlaue_film_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    film_ = SmallSiliconFilm();
    image_ = dir_ / "si.tif";
    ASSERT_TRUE(WriteFilmTiff16(image_, film_.film.image, true).ok());
    ASSERT_TRUE(WriteFilmCalibration(FilmCalibrationPath(image_), SmallCalibration()).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The inputs of the view on the film, as the film command makes them: the kept spots read back.
  FilmViewInputs Inputs() const {
    FilmViewInputs inputs;
    inputs.image_path = image_;
    inputs.image = *ReadFilmImage(image_);
    inputs.calibration = SmallCalibration();
    inputs.overlay = Silicon();
    if (fs::is_regular_file(FilmSpotsPath(image_)))
      inputs.spots = *ReadSpotsTable(FilmSpotsPath(image_));
    return inputs;
  }

  // Runs the view on the film with the script; the window keeps the last picture. `adjust`
  // changes the inputs first.
  int RunView(const std::string& script, HeadlessFilmWindow*& window_out,
              const std::function<void(FilmViewInputs&)>& adjust = {}) {
    const auto keys = ParseKeyScript(script);
    EXPECT_TRUE(keys.value.has_value()) << keys.error;
    window_ = std::make_unique<HeadlessFilmWindow>(keys.value.value_or(std::vector<std::string>{}));
    window_out = window_.get();
    FilmViewInputs inputs = Inputs();
    if (adjust) adjust(inputs);
    return RunFilmView(*window_, std::move(inputs));
  }

  std::vector<FilmSpot> SavedSpots() const {
    const auto spots = ReadSpotsTable(FilmSpotsPath(image_));
    return spots ? *spots : std::vector<FilmSpot>{};
  }

  // The window point of an image pixel in the fitted view of the headless window.
  static WindowPoint OnScreen(double col, double row) {
    const FilmViewport fit =
        FitFilmViewport(400, 300, kHeadlessFilmWidth, kHeadlessFilmHeight - 20);
    return ImageToWindow(fit, col, row);
  }
  static std::string Click(const char* kind, const WindowPoint& w) {
    return std::string("<") + kind + " " + std::to_string(static_cast<int>(std::lround(w.x))) +
           "," + std::to_string(static_cast<int>(std::lround(w.y))) + ">";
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
  for (size_t i = 0; i < film_.spots.size(); ++i)
    strong += film_.film.visible[i] && film_.film.peak_snr[i] >= 8.0;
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
  EXPECT_EQ(
      RunView(Click("RightClick", WindowPoint{2, 2}) + Click("Click", OnScreen(210, 140)), window),
      3);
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
        const int x = static_cast<int>(std::lround(w.x)) + dx,
                  y = static_cast<int>(std::lround(w.y)) + dy;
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
  ASSERT_EQ(RunSpotsCommand({image_.string(), "--threshold", "8", "--max-spots", "5"}, out, err), 0)
      << err.str();
  std::istringstream lines(out.str());
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "spot,col,row,x_cm,y_cm,intensity,background,snr,centre");
  int rows = 0;
  for (std::string line; std::getline(lines, line);) ++rows;
  EXPECT_EQ(rows, 5);

  const std::string crystal = "1,3,5.43,5.43,5.43,90,90,90,5";
  for (const char* name : {"overlay.png", "overlay.pdf"}) {
    const fs::path file = dir_ / name;
    EXPECT_EQ(RunOverlayCommand({image_.string(), "--crystal", crystal, "--max-index", "8",
                                 "--plane", "1,1,1", "--rotations", "3,2,0", file.string()},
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
      {{image_.string(), "--crystal", crystal, "--max-index", "8", (dir_ / "o.png").string()},
       2},  // no orientation
      {{image_.string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1",
        "--rotations", "0,0,0", (dir_ / "o.gif").string()},
       1},
      {{(dir_ / "missing.tif").string(), "--crystal", crystal, "--max-index", "8", "--plane",
        "1,1,1", "--rotations", "0,0,0", (dir_ / "o.png").string()},
       1},
      {{image_.string(), "--crystal", crystal, "--max-index", "8", "--plane", "1,1,1",
        "--rotations", "0,0,0", "/dev/full"},
       1},
  };
  for (const Bad& b : bad) {
    std::ostringstream o, e;
    EXPECT_EQ(RunOverlayCommand(b.args, SourceDataPaths(dir_), o, e), b.status)
        << b.args.back() << ": " << e.str();
  }
  EXPECT_TRUE(fs::exists("/dev/full"));
  // Without a calibration the spots need the pixel size and the centre.
  fs::remove(FilmCalibrationPath(image_));
  EXPECT_EQ(RunSpotsCommand({image_.string()}, out, err), 2);
  EXPECT_EQ(
      RunSpotsCommand({image_.string(), "--pixel-size", "0.25", "--centre", "210,140"}, out, err),
      0);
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
  const OverlayPicture picture{*image,
                               SmallCalibration(),
                               AutoFilmContrast(image->pixels.data(), image->pixels.size()),
                               SimulateOverlaySpots(Silicon(), SmallCalibration(), 400, 300),
                               {}};
  FilmReport report{"si.tif", picture, Silicon().crystal, std::nullopt, {}, {}, ""};
  report.u = math::Mat3d::Identity();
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
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos;
       at = bytes.find("/Type /Page", at + 1)) {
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
  const fs::path conf = WriteSerifMonospaceFontConfig(dir_);
  ASSERT_TRUE(std::filesystem::is_regular_file(conf));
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
                                " --max-index 8 --plane 1,1,1 --rotations 3,2,0 " +
                                (folder / "o.png").string();
    EXPECT_EQ(std::system(overlay.c_str()), 0) << overlay;
    const std::string view = env + " " + binary + " film " + film + " --crystal " + crystal +
                             " --max-index 8 --headless --keys " + (dir_ / "keys").string() +
                             " > /dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(view.c_str())), 3) << view;
  };
  draw("here", "");
  draw("there", "FONTCONFIG_FILE=" + conf.string());
  for (const char* file : {"o.png", "si.tif.report.png"}) {
    const auto here = ReadTestFile(dir_ / "here" / file),
               there = ReadTestFile(dir_ / "there" / file);
    ASSERT_TRUE(here && there) << file;
    EXPECT_TRUE(*here == *there) << file;
  }
}

// The status line as the window shows it: the message at the left, the read-out at the right.
std::string StatusLine(const HeadlessFilmWindow& window) {
  return PictureText(window.shown(), 4, kHeadlessFilmHeight - 20 + 2, (kHeadlessFilmWidth - 4) / 8,
                     0xE0E0E0u);
}

// The number after the last `name` in the text (the read-out at the right), or NaN.
double NumberAfter(const std::string& text, const std::string& name) {
  const size_t at = text.rfind(name);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(text.c_str() + at + name.size(), nullptr);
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
    EXPECT_EQ(status.find("Automatic contrast") != std::string::npos, c.automatic)
        << c.keys << ": " << status;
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
            ASSERT_TRUE(next == kLabel || next == kOutline)
                << keys << " at " << x + dx << "," << y + dy;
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
  EXPECT_EQ(PictureText(window->shown(), 16, title_y, (kHeadlessFilmWidth - 16) / 8, 0xE0E0E0u)
                .find("Pixels, log count"),
            0u);
  // Raising the black limit moves its mark to the right, towards white; V again hides it all.
  EXPECT_EQ(RunView("V ] ] ]", window), 3);
  EXPECT_GT(mark_column(kBlackMark), black);
  EXPECT_LT(mark_column(kBlackMark), white);
  EXPECT_EQ(RunView("V V", window), 3);
  EXPECT_EQ(mark_column(kBlackMark), -1);
}

TEST_F(FilmViewTest, ReportKeepsTheMarksAndLabelsOnTheFilm) {
  const auto image = ReadFilmImage(image_);
  ASSERT_TRUE(image.ok());
  const OverlayPicture picture{*image,
                               SmallCalibration(),
                               AutoFilmContrast(image->pixels.data(), image->pixels.size()),
                               SimulateOverlaySpots(Silicon(), SmallCalibration(), 400, 300, 20.0),
                               {}};
  const FilmReport report{"si.tif", picture, Silicon().crystal, std::nullopt, {}, {}, ""};
  const fs::path png = dir_ / "report.png";
  ASSERT_TRUE(WriteFilmReport(report, png).ok());
  const RgbPicture page = ReadPngPicture(png);
  ASSERT_GT(page.width, 0);
  // The film lies at 40 points from the left and 65.5 from the top, 360 points wide (400 pixels
  // at 0.9 points), on a page of 150 dots to the inch.
  constexpr double kDots = 150.0 / 72.0;
  const double left = 40.0 * kDots, top = 65.5 * kDots, right = (40.0 + 360.0) * kDots,
               bottom = (65.5 + 270.0) * kDots;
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

// A window as a person at the real one gives it: not scripted, so that work runs beside the events,
// with a clock that moves only when the person pauses. kPause: nothing is done for three seconds.
// `look` runs at every wait, to see what the view has written so far.
class PersonWindow : public FilmWindow {
 public:
  static inline const std::string kPause = "\x03pause";

  PersonWindow(std::vector<std::string> events, std::function<void()> look = {})
      : events_(events.begin(), events.end()), look_(std::move(look)) {}
  int width() const override { return kHeadlessFilmWidth; }
  int height() const override { return kHeadlessFilmHeight; }
  void Present(const RgbPicture& picture) override { shown_ = picture; }
  std::optional<std::string> WaitEvent(int timeout_ms, bool working) override {
    if (look_) look_();
    timeouts_.push_back(timeout_ms);
    if (working) {
      // A window that is never woken returns after its timeout at most; this one waits long
      // enough for any search here, and then returns as such a window would.
      std::unique_lock<std::mutex> lock(mutex_);
      woken_.wait_for(lock, std::chrono::seconds(60), [this] { return wake_; });
      wake_ = false;
      return std::string();
    }
    if (pause_left_ms_ == 0 && !events_.empty() && events_.front() == kPause) {
      events_.pop_front();
      pause_left_ms_ = 3000;
    }
    if (pause_left_ms_ > 0) {
      const int step = std::min(pause_left_ms_, timeout_ms);
      pause_left_ms_ -= step;
      now_ += std::chrono::milliseconds(step);
      return std::string();
    }
    if (events_.empty()) return std::nullopt;
    std::string event = events_.front();
    events_.pop_front();
    return event;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_ = true;
    }
    woken_.notify_all();
  }
  Clock::time_point Now() const override { return now_; }

  const RgbPicture& shown() const { return shown_; }
  const std::vector<int>& timeouts() const { return timeouts_; }

 private:
  std::deque<std::string> events_;
  std::function<void()> look_;
  RgbPicture shown_;
  std::vector<int> timeouts_;
  int pause_left_ms_ = 0;
  Clock::time_point now_{};
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

std::vector<std::string> Keys(const std::string& script) {
  auto keys = ParseKeyScript(script);
  EXPECT_TRUE(keys.value.has_value()) << script << ": " << keys.error;
  return keys.value.value_or(std::vector<std::string>{});
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FilmViewTest, AnotherViewHoldingTheSpotsMakesThisOneReadOnly) {
  HeadlessFilmWindow* window = nullptr;
  {
    SpotsLock other = SpotsLock::Take(image_);
    ASSERT_EQ(other.state(), SpotsLockState::kHeld) << other.problem();
    EXPECT_EQ(RunView("", window), 3);
    EXPECT_TRUE(
        Has(StatusText(window->shown()), "read-only: another film view holds si.tif.spots.csv"))
        << StatusText(window->shown());
    // Its edits are shown but not written, and it says so while it runs.
    EXPECT_EQ(RunView("S B" + Click("Click", OnScreen(200, 150)), window), 3);
    EXPECT_EQ(StatusReadout(window->shown()).rfind("read-only", 0), 0u)
        << StatusReadout(window->shown());
    EXPECT_FALSE(fs::exists(FilmSpotsPath(image_)));
    EXPECT_NEAR(ReadFilmCalibration(FilmCalibrationPath(image_))->centre_col, 210.0, 1e-9);
  }
  // With the other view gone, this one keeps its spots.
  EXPECT_EQ(RunView("S", window), 3);
  EXPECT_GT(SavedSpots().size(), 10u);
  EXPECT_FALSE(Has(StatusText(window->shown()), "read-only"));

  // The film command of a second view leaves the kept calibration alone too, whatever it is given.
  {
    SpotsLock other = SpotsLock::Take(image_);
    ASSERT_EQ(other.state(), SpotsLockState::kHeld);
    ASSERT_TRUE(WriteFileAtomically(dir_ / "keys", "S"));
    const std::string command = std::string(BACKLAUE_BINARY) + " film " + image_.string() +
                                " --centre 200,150 --headless --keys " + (dir_ / "keys").string() +
                                " 2>&1";
    const auto before = ReadTestFile(FilmSpotsPath(image_));
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 3);
    EXPECT_NEAR(ReadFilmCalibration(FilmCalibrationPath(image_))->centre_col, 210.0, 1e-9);
    EXPECT_EQ(ReadTestFile(FilmSpotsPath(image_)), before);
  }

  // The lock outlives the spots file, which every save replaces by a rename.
  SpotsLock first = SpotsLock::Take(image_);
  ASSERT_EQ(first.state(), SpotsLockState::kHeld);
  ASSERT_TRUE(WriteSpotsTable(FilmSpotsPath(image_), {}).ok());
  EXPECT_EQ(SpotsLock::Take(image_).state(), SpotsLockState::kTaken);
}

// A pipe or a folder at the lock's name is neither waited on nor replaced: the view runs, keeps
// its spots, and says that it could not lock them.
TEST_F(FilmViewTest, ALockFileThatIsNoRegularFileIsLeftAlone) {
  const fs::path lock = FilmSpotsLockPath(image_);
  ASSERT_EQ(lock.filename(), "si.tif.spots.csv.lock");
  for (const char* kind : {"pipe", "folder"}) {
    fs::remove_all(lock);
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else {
      fs::create_directory(lock);
    }
    const SpotsLock taken = SpotsLock::Take(image_);
    EXPECT_EQ(taken.state(), SpotsLockState::kUnavailable) << kind;
    EXPECT_TRUE(Has(taken.problem(), "si.tif.spots.csv.lock")) << kind << ": " << taken.problem();
    HeadlessFilmWindow* window = nullptr;
    EXPECT_EQ(RunView("", window), 3);
    EXPECT_TRUE(Has(StatusText(window->shown()), "another view could write these spots")) << kind;
    EXPECT_TRUE(fs::is_fifo(lock) || fs::is_directory(lock)) << kind;
  }
}

// When the spots cannot be written the view says why: Esc stays in the view once, with the
// reason, and leaves at the second; a run that ends with them unwritten ends with status 1.
TEST_F(FilmViewTest, SpotsThatCannotBeWrittenAreNotLeftSilently) {
  fs::create_directory(FilmSpotsPath(image_));
  struct Case {
    const char* script;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"S", 1}, {"S <Esc>", 1}, {"S <Esc> <Esc>", 0}}) {
    std::ostringstream err;
    HeadlessFilmWindow window(Keys(c.script));
    EXPECT_EQ(RunFilmView(window, Inputs(), &err), c.status) << c.script;
    EXPECT_EQ(err.str().rfind("film: \"" + FilmSpotsPath(image_).string() + "\"", 0),
              c.status == 1 ? 0u : std::string::npos)
        << c.script << ": " << err.str();
    if (std::string(c.script) == "S <Esc>") {
      EXPECT_TRUE(Has(StatusText(window.shown()), "Esc again leaves without it"))
          << StatusText(window.shown());
    }
  }
}

// The pixels are what was measured: spots kept under another calibration get the film coordinates
// of the calibration in force, in the view and in the table it writes.
TEST_F(FilmViewTest, KeptSpotsTakeTheFilmCoordinatesOfTheCalibrationInForce) {
  struct Case {
    const char* name;
    double pixel_size_mm, centre_col, centre_row;
    DetectorFlip flip;
  };
  const std::vector<Case> cases = {{"another centre", 0.25, 100.0, 100.0, DetectorFlip::kNone},
                                   {"another pixel size", 0.1, 210.0, 140.0, DetectorFlip::kNone},
                                   {"flipped in x", 0.25, 210.0, 140.0, DetectorFlip::kX},
                                   {"flipped in y", 0.25, 210.0, 140.0, DetectorFlip::kY}};
  for (const Case& c : cases) {
    FilmCalibration old = SmallCalibration();
    old.pixel_size_mm = c.pixel_size_mm;
    old.centre_col = c.centre_col;
    old.centre_row = c.centre_row;
    old.flip = c.flip;
    std::vector<FilmSpot> spots(3);
    for (size_t i = 0; i < spots.size(); ++i) {
      spots[i].col = 50.0 + 100.0 * i;
      spots[i].row = 60.0 + 70.0 * i;
      spots[i].intensity = 1000.0;
      const FilmPoint film = PixelToFilm(old, spots[i].col, spots[i].row);
      spots[i].x_cm = film.x_cm;
      spots[i].y_cm = film.y_cm;
    }
    ASSERT_TRUE(WriteSpotsTable(FilmSpotsPath(image_), spots).ok());
    HeadlessFilmWindow* window = nullptr;
    EXPECT_EQ(RunView("", window), 3) << c.name;
    const std::vector<FilmSpot> saved = SavedSpots();
    ASSERT_EQ(saved.size(), spots.size()) << c.name;
    for (const FilmSpot& s : saved) {
      const FilmPoint film = PixelToFilm(SmallCalibration(), s.col, s.row);
      EXPECT_NEAR(s.x_cm, film.x_cm, 1e-5) << c.name;
      EXPECT_NEAR(s.y_cm, film.y_cm, 1e-5) << c.name;
    }
  }
}

// A million spots take seconds to write: the view writes after the edits pause and when it
// ends, not at every click.
TEST_F(FilmViewTest, EditsAreWrittenAfterAPauseAndOnLeavingNotAtEachClick) {
  HeadlessFilmWindow* headless = nullptr;
  ASSERT_EQ(RunView("S", headless), 3);
  const std::vector<FilmSpot> found = SavedSpots();
  ASSERT_GT(found.size(), 5u);
  std::vector<size_t> rows;  // in the table, at each wait of the view
  std::vector<std::string> events = Keys(Click("RightClick", OnScreen(found[0].col, found[0].row)) +
                                         Click("RightClick", OnScreen(found[1].col, found[1].row)));
  events.push_back(PersonWindow::kPause);
  for (const std::string& key :
       Keys(Click("RightClick", OnScreen(found[2].col, found[2].row)) + "<Esc>")) {
    events.push_back(key);
  }
  PersonWindow person(events, [&] { rows.push_back(SavedSpots().size()); });
  EXPECT_EQ(RunFilmView(person, Inputs()), 0);
  ASSERT_GE(rows.size(), 5u);
  const size_t n = found.size();
  // Nothing is written at the two clicks; the pause writes both; the third click waits for Esc.
  EXPECT_EQ(rows[0], n);
  EXPECT_EQ(rows[1], n);
  EXPECT_EQ(rows[2], n);
  EXPECT_NE(std::find(rows.begin(), rows.end(), n - 2), rows.end());
  EXPECT_EQ(rows.back(), n - 2);
  EXPECT_EQ(SavedSpots().size(), n - 3);
  // While an edit waits to be written, the view waits no longer than the pause.
  for (size_t i = 1; i < person.timeouts().size(); ++i) EXPECT_LE(person.timeouts()[i], 2000);
}

// When the spot search ends the view shows its result at once: woken by the end of the work,
// not by the next event, of which there may be none.
TEST_F(FilmViewTest, TheEndOfTheWorkWakesTheWindowAndItsResultIsDrawn) {
  PersonWindow person(Keys("S"));
  EXPECT_EQ(RunFilmView(person, Inputs()), 0);
  const size_t found = SavedSpots().size();
  ASSERT_GT(found, 10u);
  EXPECT_TRUE(Has(StatusText(person.shown()), std::to_string(found) + " spots at 6.0 sigma"))
      << StatusText(person.shown());
  EXPECT_TRUE(Has(" " + StatusReadout(person.shown()), " " + std::to_string(found) + " spots"))
      << StatusReadout(person.shown());
  // A script that ends right after S shows the spots found in its last picture too.
  HeadlessFilmWindow* window = nullptr;
  fs::remove(FilmSpotsPath(image_));
  EXPECT_EQ(RunView("S", window), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), std::to_string(found) + " spots at 6.0 sigma"));
}

TEST_F(FilmViewTest, AClickOffTheImageOrOnTheBackgroundAddsNothing) {
  HeadlessFilmWindow* window = nullptr;
  // Left of the fitted film, in the window's margin.
  EXPECT_EQ(RunView("<Click 5,5>", window), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "That is off the image: no spot added"));
  // A pixel of the background, far from every spot of the film and from the collimator hole.
  double col = 0, row = 0, farthest = 0;
  for (int r = 20; r < 280; r += 4) {
    for (int c = 20; c < 380; c += 4) {
      double nearest = std::hypot(c - 210.0, r - 140.0);
      for (const auto& spot : film_.spots)
        nearest = std::min(nearest, std::hypot(c - spot.col, r - spot.row));
      if (nearest > farthest) {
        farthest = nearest;
        col = c;
        row = r;
      }
    }
  }
  ASSERT_GT(farthest, 15.0);
  EXPECT_EQ(RunView(Click("Click", OnScreen(col, row)), window), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "No peak here: no spot added"))
      << StatusText(window->shown());
  EXPECT_FALSE(fs::exists(FilmSpotsPath(image_)));

  // A click so far off, once zoomed out, that its column wrapped round to the collimator hole's
  // is no pointer event at all.
  const FilmViewport fit = FitFilmViewport(400, 300, kHeadlessFilmWidth, kHeadlessFilmHeight - 20);
  const FilmViewport out = ZoomFilmViewport(fit, std::pow(1.25, -100), 640, 470);
  const WindowPoint hole = ImageToWindow(out, 4294967296.0 + 210.0, 140.0);
  std::vector<std::string> keys = Keys("<Wheel 100 640,470>");
  keys.push_back(PointerKey({PointerKind::kClick, static_cast<int>(std::lround(hole.x)),
                             static_cast<int>(std::lround(hole.y)), 0, 0, 0}));
  HeadlessFilmWindow wrapped(keys);
  EXPECT_EQ(RunFilmView(wrapped, Inputs()), 3);
  EXPECT_FALSE(fs::exists(FilmSpotsPath(image_)));
}

// However far the film is dragged or zoomed about a far point, some of it stays in the window.
TEST_F(FilmViewTest, TheFilmStaysInSightHoweverFarItIsDragged) {
  for (const char* script :
       {"<Drag 0,0,100000,100000> <Drag 0,0,100000,100000> <Drag 0,0,100000,100000>",
        "<Drag 0,0,-100000,-100000> <Drag 0,0,-100000,-100000>",
        "<Wheel -100 -100000,-100000> <Wheel -100 100000,100000>"}) {
    HeadlessFilmWindow* window = nullptr;
    EXPECT_EQ(RunView(script, window), 3) << script;
    const RgbPicture& shown = window->shown();
    int columns = 0;  // of the window that show some film
    for (int x = 0; x < shown.width; ++x) {
      bool film = false;
      for (int y = 0; y < shown.height - 20 && !film; y += 4) {
        film = shown.pixels[static_cast<size_t>(y) * shown.width + x] != kFilmBackdrop;
      }
      columns += film;
    }
    EXPECT_GE(columns, 30) << script;
  }
}

TEST_F(FilmViewTest, UUndoesTheEditsOneAfterAnother) {
  HeadlessFilmWindow* window = nullptr;
  ASSERT_EQ(RunView("S", window), 3);
  const std::vector<FilmSpot> found = SavedSpots();
  ASSERT_GT(found.size(), 5u);
  const FilmSpot first = found.front();
  // Remove a spot, move the beam centre, then undo both: the spots and the calibration are back.
  EXPECT_EQ(RunView(Click("RightClick", OnScreen(first.col, first.row)) + "B" +
                        Click("Click", OnScreen(200, 150)) + "U U",
                    window),
            3);
  const std::vector<FilmSpot> back = SavedSpots();
  ASSERT_EQ(back.size(), found.size());
  EXPECT_NEAR(back.front().col, first.col, 1e-3);
  EXPECT_NEAR(back.front().row, first.row, 1e-3);
  EXPECT_NEAR(ReadFilmCalibration(FilmCalibrationPath(image_))->centre_col, 210.0, 1e-9);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Undone: the spot removed is back"))
      << StatusText(window->shown());
  for (const FilmSpot& s : back) {
    const FilmPoint film = PixelToFilm(SmallCalibration(), s.col, s.row);
    EXPECT_NEAR(s.x_cm, film.x_cm, 1e-5);
  }
  // An added spot, then a new search: U takes back the search, then the spot; with nothing left
  // to undo it says so.
  EXPECT_EQ(RunView(Click("RightClick", OnScreen(first.col, first.row)), window), 3);
  EXPECT_EQ(RunView(Click("Click", OnScreen(first.col, first.row)) + ". U", window), 3);
  EXPECT_EQ(SavedSpots().size(), found.size());
  EXPECT_EQ(RunView("U U", window), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Nothing to undo"));
}

TEST(FilmEditHistory, KeepsTheLatestEditsWithinItsBounds) {
  std::vector<FilmSpot> spots(3);
  FilmCalibration calibration = SmallCalibration();
  FilmEditHistory edits;
  for (size_t i = 0; i < kMostFilmEdits + 5; ++i) {
    spots.push_back({});
    edits.Added();
  }
  EXPECT_EQ(edits.size(), kMostFilmEdits);
  while (edits.Undo(spots, calibration)) {
  }
  EXPECT_EQ(spots.size(), 3u + 5u);
  // Searches keep the lists they replaced, within a bound of spots; the latest is always kept.
  edits.SpotsReplaced(std::vector<FilmSpot>(kMostUndoneSpots / 2 + 1));
  edits.SpotsReplaced(std::vector<FilmSpot>(kMostUndoneSpots / 2 + 1));
  EXPECT_EQ(edits.size(), 1u);
  edits.SpotsReplaced(std::vector<FilmSpot>(kMostUndoneSpots + 1));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits.Undo(spots, calibration), FilmEditKind::kSpots);
  EXPECT_EQ(spots.size(), kMostUndoneSpots + 1);
  // A spot removed goes back where it stood; a centre moved comes back.
  spots = {FilmSpot{1, 1}, FilmSpot{2, 2}, FilmSpot{3, 3}};
  edits.Removed(1, spots[1]);
  spots.erase(spots.begin() + 1);
  FilmCalibration moved = calibration;
  moved.centre_col = 7.0;
  edits.CentreMoved(calibration);
  EXPECT_EQ(edits.Undo(spots, moved), FilmEditKind::kCentre);
  EXPECT_EQ(moved.centre_col, calibration.centre_col);
  EXPECT_EQ(edits.Undo(spots, moved), FilmEditKind::kRemove);
  ASSERT_EQ(spots.size(), 3u);
  EXPECT_EQ(spots[1].col, 2.0);
  EXPECT_FALSE(edits.Undo(spots, moved).has_value());
}

// Without --crystal the view takes the working directory's last crystal, K types another, and
// the orientation found is kept beside the image and shown again at the next start.
TEST_F(FilmViewTest, TheCrystalIsTakenInTheWindowAndItsOrientationKept) {
  const fs::path last = dir_ / "XTALULT.ORN";
  const auto without_crystal = [&](FilmViewInputs& inputs) {
    inputs.overlay.reset();
    inputs.last_crystal_file = last;
  };
  HeadlessFilmWindow* window = nullptr;
  // No last crystal: X needs one.
  EXPECT_EQ(RunView("S X", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Indexing needs the crystal"));
  // Typed values: a bad one is refused and names what is wanted; a good one indexes and is kept.
  EXPECT_EQ(RunView("K 1,3,5.43<Enter>", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "nine values")) << StatusText(window->shown());
  EXPECT_FALSE(fs::exists(last));
  EXPECT_EQ(RunView("K 1,3,5.43,5.43,5.43,90,90,90,5<Enter> X", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Orientation 1 of")) << StatusText(window->shown());
  ASSERT_TRUE(fs::exists(last));
  EXPECT_EQ(ReadTestFile(last).value_or(""), "1,3,5.43,5.43,5.43,90,90,90,5\r\n");
  // The orientation is a table that overlay and refine take (rank 1, U a rotation).
  const auto row = ReadSolutionRow(FilmSolutionPath(image_), 1);
  ASSERT_TRUE(row.ok()) << row.error;
  const auto kept = ReadKeptSolution(FilmSolutionPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_FALSE(kept->refined);

  // The next start takes XTALULT.ORN and shows the kept orientation: R refines it without X, and
  // the refinement is kept too.
  EXPECT_EQ(RunView("R", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Refined: rms")) << StatusText(window->shown());
  ASSERT_TRUE(ReadKeptSolution(FilmSolutionPath(image_)).ok());
  EXPECT_TRUE(ReadKeptSolution(FilmSolutionPath(image_))->refined);
  // ... and the start after it fits the kept refinement again: the setting angles need no X or R.
  EXPECT_EQ(RunView("A 1<Space>1<Space>1<Enter>", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "Setting angles shown"))
      << StatusText(window->shown());
  // A crystal file typed with K; an orientation kept for another crystal is not shown.
  ASSERT_TRUE(WriteFileAtomically(dir_ / "al.orn", "1,3,4.05,4.05,4.05,90,90,90,5\r\n"));
  EXPECT_EQ(RunView("K " + (dir_ / "al.orn").string() + "<Enter> O", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "No orientation yet"))
      << StatusText(window->shown());
  EXPECT_EQ(RunView("", window, without_crystal), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()),
                  "si.tif.solution.csv holds an orientation of another crystal"))
      << StatusText(window->shown());
}

// The results of indexing and refinement are long: the status line shows them whole and keeps
// the read-out at its right, even with the pointer on the film.
TEST_F(FilmViewTest, LongResultsAreShownWholeBesideTheReadOut) {
  HeadlessFilmWindow* window = nullptr;
  EXPECT_EQ(RunView("S X <Drag 600,400,601,401>", window), 3);
  const std::vector<std::string> lines = StatusLines(window->shown());
  ASSERT_GE(lines.size(), 2u) << StatusText(window->shown());
  const std::string text = StatusText(window->shown());
  EXPECT_TRUE(Has(text, "Uniqueness: the best orientation indexes")) << text;
  EXPECT_TRUE(Has(text, "no other orientation was found") || Has(text, "degrees apart)")) << text;
  const std::string readout = StatusReadout(window->shown());
  EXPECT_TRUE(Has(readout, "|") && Has(readout, "spots") && Has(readout, "zoom")) << readout;
  EXPECT_TRUE(Has(lines.back(), readout)) << lines.back();
  for (const std::string& line : lines)
    EXPECT_LE(line.size(), static_cast<size_t>(kHeadlessFilmWidth - 8) / 8);
  EXPECT_EQ(RunView("S X R", window), 3);
  EXPECT_TRUE(Has(StatusText(window->shown()), "residuals drawn 20 times longer"))
      << StatusText(window->shown());
}

TEST(StatusMessageLines, BreakAtBlanksAndLeaveTheReadOutItsPlace) {
  struct Case {
    const char* message;
    size_t width, last_width, max_lines;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"short", 20, 10, 3, {"short"}},
      {"", 20, 10, 3, {""}},
      {"one two three four", 20, 18, 3, {"one two three four"}},
      {"one two three four", 20, 10, 3, {"one two", "three four"}},
      {"one two three four five six", 20, 10, 3, {"one two three four", "five six"}},
      {"one two three four fivesix", 20, 6, 3, {"one two three four", "fivesi", "x"}},
      {"abcdefghijklmnopqrstuvwxyz", 10, 10, 4, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"a b c d e f g h i j k l m n o p", 3, 3, 3, {"a b", "c d", "..."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusMessageLines(c.message, c.width, c.last_width, c.max_lines), c.lines)
        << c.message;
}

}  // namespace

namespace {

TEST_F(FilmViewTest, DarkSpotsAreFoundOnTheInvertedImageAndKept) {
  HeadlessFilmWindow* window = nullptr;
  EXPECT_EQ(RunView("S", window), 3);
  const std::vector<FilmSpot> bright = SavedSpots();
  ASSERT_GT(bright.size(), 10u);

  // The same film with dark spots on a light ground, as a plate is shown printed.
  auto read = ReadFilmImage(image_);
  ASSERT_TRUE(read.ok()) << read.error;
  for (float& v : read->pixels) v = read->full_scale - v;
  ASSERT_TRUE(WriteFilmTiff16(image_, *read, true).ok());
  fs::remove(FilmSpotsPath(image_));
  EXPECT_EQ(RunView("S", window), 3);
  EXPECT_LT(SavedSpots().size(), 3u);
  EXPECT_TRUE(Has(StatusText(window->shown()), "D inverts the image"))
      << StatusText(window->shown());

  EXPECT_EQ(RunView("D S", window), 3);
  const std::vector<FilmSpot> dark = SavedSpots();
  ASSERT_EQ(dark.size(), bright.size());
  for (size_t i = 0; i < dark.size(); ++i) {
    EXPECT_DOUBLE_EQ(dark[i].col, bright[i].col);
    EXPECT_DOUBLE_EQ(dark[i].row, bright[i].row);
    EXPECT_DOUBLE_EQ(dark[i].intensity, bright[i].intensity);
  }
  const auto kept = ReadFilmCalibration(FilmCalibrationPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_TRUE(kept->dark_spots);

  // Opened again with the key kept, a click snaps to the dark spot's centre; D turns it off.
  const FilmSpot first = bright.front();
  EXPECT_EQ(RunView(Click("RightClick", OnScreen(first.col, first.row)) +
                        Click("Click", OnScreen(first.col + 1.2, first.row - 0.8)),
                    window,
                    [](FilmViewInputs& inputs) {
                      inputs.calibration.dark_spots = true;
                      InvertFilmImage(inputs.image);
                    }),
            3);
  const std::vector<FilmSpot> clicked = SavedSpots();
  ASSERT_EQ(clicked.size(), bright.size());
  EXPECT_NEAR(clicked.back().col, first.col, 0.3);
  EXPECT_NEAR(clicked.back().row, first.row, 0.3);
  EXPECT_EQ(
      RunView("D", window, [](FilmViewInputs& inputs) { inputs.calibration.dark_spots = true; }),
      3);
  EXPECT_FALSE(ReadFilmCalibration(FilmCalibrationPath(image_))->dark_spots);
}

}  // namespace
