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

#include "film/calibration_file.h"
#include "film/kept_solution.h"
#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spots_table.h"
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
TEST_F(FilmSessionTest, SeveralGrainsAreIndexedNamedAndHidden) {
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

}  // namespace
