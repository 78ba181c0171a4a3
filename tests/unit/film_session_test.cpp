// The film session without a window: the spot search, indexing, refinement, undo, the centre,
// the contrast and what is kept beside the image, driven by its commands alone.
#include "ui/film_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/number_form.h"
#include "film/calibration_file.h"
#include "film/kept_solution.h"
#include "film/overlay_marks.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spots_table.h"
#include "support/png_picture.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

class FilmSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("backlaue_session_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    film_ = SmallSiliconFilm();
    image_ = dir_ / "si.tif";
    ASSERT_TRUE(WriteFilmTiff16(image_, film_.film.image, true).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  FilmViewInputs Inputs() const {
    FilmViewInputs inputs;
    inputs.image_path = image_;
    inputs.image = *ReadFilmImage(image_);
    inputs.calibration = SmallSiliconCalibration();
    inputs.overlay = SmallSiliconSource();
    inputs.overlay->oriented = false;  // the crystal is known, its orientation is to be found
    return inputs;
  }

  // The share of the true pattern's spots that the session's overlay puts within a pixel.
  double TrueSpotsShown(const FilmSession& session) const {
    const std::vector<OverlaySpot> truth =
        SimulateOverlaySpots(SmallSiliconSource(), SmallSiliconCalibration(), 400, 300);
    size_t near = 0;
    for (const OverlaySpot& t : truth) {
      for (const OverlaySpot& s : session.overlay()) {
        if (std::hypot(s.col - t.col, s.row - t.row) < 1.0) {
          ++near;
          break;
        }
      }
    }
    return truth.empty() ? 0.0 : static_cast<double>(near) / truth.size();
  }

  void WriteTwinFilm() const;

  fs::path dir_, image_;
  LaueFilm film_;
};

TEST_F(FilmSessionTest, FindIndexRefineThenUndoForgetsTheOrientation) {
  FilmSession session(Inputs());
  EXPECT_TRUE(session.spots().empty());
  EXPECT_FALSE(session.IndexWork()) << "no spots to index yet";

  RunFilmWork(session, session.FindSpotsWork());
  const size_t found = session.spots().size();
  ASSERT_GT(found, 20u) << session.message();
  EXPECT_TRUE(session.Dirty());

  RunFilmWork(session, session.IndexWork());
  ASSERT_TRUE(session.index()) << session.message();
  EXPECT_TRUE(session.overlay_shown());
  EXPECT_GE(session.index()->orientations.front().matched, static_cast<int>(found * 8 / 10));
  EXPECT_GT(TrueSpotsShown(session), 0.95) << session.message();

  EXPECT_FALSE(session.ShowSettingAngles("1 1 1")) << "not refined yet";
  RunFilmWork(session, session.RefineWork());
  ASSERT_TRUE(session.refinement()) << session.message();
  EXPECT_GT(TrueSpotsShown(session), 0.95) << session.message();
  EXPECT_FALSE(session.ShowSettingAngles("0 0 0"));
  ASSERT_TRUE(session.ShowSettingAngles("1 1 1")) << session.message();
  EXPECT_GE(session.angle_lines().size(), 5u);

  // Undo puts back the spots before the search; what was indexed and refined from them goes.
  session.Undo();
  EXPECT_TRUE(session.spots().empty());
  EXPECT_FALSE(session.index());
  EXPECT_FALSE(session.refinement());
  EXPECT_TRUE(session.angle_lines().empty());
  session.Undo();
  EXPECT_EQ(session.message(), "Nothing to undo");
}

TEST_F(FilmSessionTest, AStoppedSearchKeepsTheSpotsThereWere) {
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  const std::vector<FilmSpot> before = session.spots();
  ASSERT_FALSE(before.empty());
  const uint64_t edits = session.edit_serial();
  std::atomic<bool> stop{true};
  RunFilmWork(session, session.ChangeThreshold(+1), {&stop, nullptr, nullptr});
  EXPECT_EQ(session.message(), kSpotSearchStopped);
  ASSERT_EQ(session.spots().size(), before.size());
  EXPECT_EQ(session.spots().front().col, before.front().col);
  EXPECT_EQ(session.edit_serial(), edits);
}

TEST_F(FilmSessionTest, TheCentreMovesTheFilmCoordinatesAndUndoPutsItBack) {
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  ASSERT_FALSE(session.spots().empty());
  const FilmSpot first = session.spots().front();
  EXPECT_FALSE(session.SetCentre({1e9, 1e9})) << "a centre the calibration refuses";
  ASSERT_TRUE(session.SetCentre({200.0, 150.0})) << session.message();
  const FilmPoint moved = PixelToFilm(session.calibration(), first.col, first.row);
  EXPECT_DOUBLE_EQ(session.spots().front().x_cm, moved.x_cm);
  EXPECT_NE(session.spots().front().x_cm, first.x_cm);
  // Written: the calibration with its new centre, and the spots under it.
  ASSERT_TRUE(session.Save()) << session.message();
  EXPECT_FALSE(session.Dirty());
  const auto kept = ReadFilmCalibration(FilmCalibrationPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_DOUBLE_EQ(kept->centre_col, 200.0);
  EXPECT_EQ(ReadSpotsTable(FilmSpotsPath(image_))->size(), session.spots().size());

  session.Undo();
  EXPECT_DOUBLE_EQ(session.calibration().centre_col, SmallSiliconCalibration().centre_col);
  EXPECT_DOUBLE_EQ(session.spots().front().x_cm, first.x_cm);
  EXPECT_TRUE(session.Dirty());
}

TEST_F(FilmSessionTest, AnIndexedOrientationIsKeptAndTakenBackByTheNextSession) {
  {
    FilmSession session(Inputs());
    RunFilmWork(session, session.FindSpotsWork());
    RunFilmWork(session, session.IndexWork());
    ASSERT_TRUE(session.index()) << session.message();
    ASSERT_TRUE(session.Save()) << session.message();
  }
  const auto kept = ReadKeptSolution(FilmSolutionPath(image_));
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_FALSE(kept->refined);
  // The next session reads the spots and the orientation back, shows it, and refines it without X.
  FilmViewInputs inputs = Inputs();
  inputs.spots = *ReadSpotsTable(FilmSpotsPath(image_));
  FilmSession again(std::move(inputs));
  EXPECT_TRUE(again.overlay_shown());
  EXPECT_GT(TrueSpotsShown(again), 0.95) << again.message();
  EXPECT_FALSE(again.TakeStartWork()) << "an orientation not refined is not refined at the start";
  RunFilmWork(again, again.RefineWork());
  EXPECT_TRUE(again.refinement()) << again.message();
}

TEST_F(FilmSessionTest, ContrastLimitsMoveByHandAndComeBackAutomatically) {
  FilmSession session(Inputs());
  const FilmContrast automatic = session.contrast();
  ASSERT_TRUE(automatic.automatic);
  session.MoveBlackLimit(+1);
  session.MoveWhiteLimit(-1);
  EXPECT_FALSE(session.contrast().automatic);
  EXPECT_GT(session.contrast().black, automatic.black);
  EXPECT_LT(session.contrast().white, automatic.white);
  session.ToggleLogScale();
  session.AutoContrast();
  EXPECT_TRUE(session.contrast().automatic);
  EXPECT_EQ(session.contrast().black, automatic.black);
  EXPECT_TRUE(session.contrast().log_scale) << "the log scale stays chosen";
}

// A film of two grains, silicon and its Sigma 3 twin (60 degrees about [1 1 1]) at half the
// strength: M indexes both, names the twin on the status line and draws each grain's spots; M
// again hides the further grain, and X indexes one orientation as before.
// Puts in the place of the film silicon with its Sigma 3 twin (60 degrees about [1 1 1]) beside
// it at half the strength.
void FilmSessionTest::WriteTwinFilm() const {
  FilmOverlaySource twin = SmallSiliconSource();
  const MatrixOrientation first = OrientationMatrix(twin.crystal, twin.orientation);
  MatrixOrientation second;
  second.u = first.u * math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.0 * std::numbers::pi / 180.0);
  twin.orientation = second;
  LaueFilmSettings settings;
  settings.detector.width = 400;
  settings.detector.height = 300;
  settings.detector.seed = 12;
  settings.peak = 1200.0;
  const LaueFilm other = MakeLaueFilm(twin, SmallSiliconCalibration(), settings);
  FilmImage both = film_.film.image;
  for (size_t i = 0; i < both.pixels.size(); ++i)
    both.pixels[i] = std::max(both.pixels[i], other.film.image.pixels[i]);
  ASSERT_TRUE(WriteFilmTiff16(image_, both, true).ok());
}

TEST_F(FilmSessionTest, SeveralGrainsAreIndexedNamedAndHidden) {
  WriteTwinFilm();
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  ASSERT_GT(session.spots().size(), 40u) << session.message();
  RunFilmWork(session, session.ToggleGrains());
  ASSERT_TRUE(session.grains()) << session.message();
  ASSERT_EQ(session.grains()->grains.size(), 2u) << session.message();
  EXPECT_TRUE(session.overlay_shown());
  ASSERT_EQ(session.grain_overlays().size(), 1u);
  EXPECT_FALSE(session.grain_overlays().front().empty());
  const std::string& message = session.message();
  EXPECT_EQ(message.rfind("2 grains: grain 1 ", 0), 0u) << message;
  EXPECT_NE(message.find("grain 2 to grain 1: "), std::string::npos) << message;
  EXPECT_NE(message.find("(twin: Sigma 3)"), std::string::npos) << message;
  EXPECT_NE(message.find("grain 2 cyan"), std::string::npos) << message;
  // The orientation shown is the first grain's, as indexing shows it.
  ASSERT_TRUE(session.index());
  EXPECT_EQ(session.index()->orientations.front().matched,
            session.grains()->grains.front().rows.front().matched);

  EXPECT_FALSE(session.ToggleGrains()) << "hiding needs no work";
  EXPECT_FALSE(session.grains());
  EXPECT_TRUE(session.grain_overlays().empty());
  EXPECT_TRUE(session.index()) << "the orientation shown stays";
  RunFilmWork(session, session.ToggleGrains());
  ASSERT_TRUE(session.grains()) << session.message();
  RunFilmWork(session, session.IndexWork());
  EXPECT_FALSE(session.grains()) << "X indexes one orientation";
  EXPECT_TRUE(session.grain_overlays().empty());
}

// The pointer names the reflection nearest to it of either grain; a further grain's with its
// grain before it, the first grain's as it always has been.
TEST_F(FilmSessionTest, ThePointerNamesTheNearerGrainsReflection) {
  WriteTwinFilm();
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  RunFilmWork(session, session.ToggleGrains());
  ASSERT_EQ(session.grain_overlays().size(), 1u) << session.message();
  // Copies: hiding the further grain below drops the session's own.
  const std::vector<OverlaySpot> first = session.overlay();
  const std::vector<OverlaySpot> second = session.grain_overlays().front();
  const auto said = [](const OverlaySpot& s) {
    return "(" + std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l) +
           ") Bragg angle " + FixedText(s.bragg_deg, 2) + "\xb0 d " + FixedText(s.spacing, 4) +
           " \xc5";
  };
  const auto nearest = [](const std::vector<OverlaySpot>& spots, double col, double row) {
    double best = 1e9;
    for (const OverlaySpot& s : spots) best = std::min(best, std::hypot(s.col - col, s.row - row));
    return best;
  };
  constexpr double kReach = 6.0;
  // A spot of each grain with no other of either grain within twice the reach: on it, and a
  // little off it, the pointer names that spot.
  size_t alone_first = 0, alone_second = 0;
  for (const OverlaySpot& s : first) {
    if (nearest(second, s.col, s.row) < 2.0 * kReach) continue;
    ++alone_first;
    EXPECT_EQ(session.PointText({s.col + 2.0, s.row - 1.0}, kReach), said(s));
  }
  for (const OverlaySpot& s : second) {
    if (nearest(first, s.col, s.row) < 2.0 * kReach) continue;
    ++alone_second;
    EXPECT_EQ(session.PointText({s.col - 1.0, s.row + 2.0}, kReach), "grain 2: " + said(s));
  }
  EXPECT_GT(alone_first, 5u);
  EXPECT_GT(alone_second, 5u);
  // Between a spot of each grain, with the reach their distance apart so that both are within
  // it, the nearer is named; the other spots lie beyond the reach.
  size_t pairs = 0;
  for (const OverlaySpot& a : first) {
    for (const OverlaySpot& b : second) {
      const double apart = std::hypot(a.col - b.col, a.row - b.row);
      if (apart < 2.0 || apart > 40.0) continue;
      size_t near = 0;
      for (const auto* spots : {&first, &second}) {
        for (const OverlaySpot& s : *spots)
          near += std::hypot(s.col - a.col, s.row - a.row) < 2.0 * apart;
      }
      if (near != 2) continue;
      ++pairs;
      EXPECT_EQ(session.PointText({0.7 * a.col + 0.3 * b.col, 0.7 * a.row + 0.3 * b.row}, apart),
                said(a));
      EXPECT_EQ(session.PointText({0.3 * a.col + 0.7 * b.col, 0.3 * a.row + 0.7 * b.row}, apart),
                "grain 2: " + said(b));
    }
  }
  EXPECT_GT(pairs, 2u);
  // With the further grain hidden, the pointer names the first grain's alone again.
  ASSERT_FALSE(session.ToggleGrains());
  for (const OverlaySpot& s : second) {
    if (nearest(first, s.col, s.row) < 2.0 * kReach) continue;
    EXPECT_EQ(session.PointText({s.col, s.row}, kReach).rfind("grain", 0), std::string::npos);
  }
}

// The report's film shows the further grain's circles in its colour of the screen, about the
// further grain's spots, as well as the first grain's.
TEST_F(FilmSessionTest, TheReportDrawsEachGrainsSpotsInItsColour) {
  WriteTwinFilm();
  FilmSession session(Inputs());
  RunFilmWork(session, session.FindSpotsWork());
  RunFilmWork(session, session.ToggleGrains());
  ASSERT_EQ(session.grain_overlays().size(), 1u) << session.message();
  session.WriteReport();
  const RgbPicture page = ReadPngPicture(dir_ / "si.tif.report.png");
  ASSERT_GT(page.width, 0) << session.message();
  // The film lies at 40 points from the left and 65.5 from the top, 400 pixels at 0.9 points,
  // on a page of 150 dots to the inch; a circle's radius is 0.75 points a screen pixel.
  constexpr double kDots = 150.0 / 72.0, kScale = 0.9;
  const auto page_x = [&](double col) { return (40.0 + (col + 0.5) * kScale) * kDots; };
  const auto page_y = [&](double row) { return (65.5 + (row + 0.5) * kScale) * kDots; };
  const uint32_t cyan = FurtherGrainColour(0).rgb;
  const auto near_colour = [](uint32_t p, uint32_t want) {
    for (const int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) >
          40)
        return false;
    }
    return true;
  };
  // Every cyan pixel lies on the ring of a spot of the second grain.
  const std::vector<OverlaySpot>& second = session.grain_overlays().front();
  size_t cyan_pixels = 0, astray = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!near_colour(page.pixels[static_cast<size_t>(y) * page.width + x], cyan)) continue;
      ++cyan_pixels;
      bool on_ring = false;
      for (const OverlaySpot& s : second) {
        const double from = std::hypot(x + 0.5 - page_x(s.col), y + 0.5 - page_y(s.row)),
                     ring = OverlayCircleRadius(s) * 0.75 * kDots;
        on_ring = on_ring || std::abs(from - ring) < 2.5;
      }
      astray += !on_ring;
    }
  }
  EXPECT_GT(cyan_pixels, 10 * second.size());
  EXPECT_EQ(astray, 0u);
  // And the first grain's orange circles are there still.
  size_t orange = 0;
  for (const uint32_t p : page.pixels) orange += near_colour(p, kOverlayColour);
  EXPECT_GT(orange, 10 * session.overlay().size());
}

}  // namespace
