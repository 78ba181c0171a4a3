// The film view on transmission films and top detectors: the overlay and the reflection under
// the pointer come from the placement, the beam stop refuses clicks as the collimator hole does,
// and the centre of a top detector is the foot of its normal, with no mask drawn round it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/number_form.h"
#include "film/laue_film.h"
#include "platform/headless/headless_film_window.h"
#include "platform/headless/key_script.h"
#include "platform/pointer.h"
#include "support/detector_placement_print.h"
#include "support/picture_text.h"
#include "ui/film_view.h"
#include "ui/film_viewport.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

// The film is this size both when it is made and when it is fitted to the window, so OnScreen
// finds the right pixels only while the two agree.
constexpr int kWidth = 400, kHeight = 300;
constexpr uint32_t kOverlayColour = 0xFFA020u;
constexpr uint32_t kCentreColour = 0xFF4040u;

// The made film and the view's overlay both come from this one source, so each drawn ring must
// land on a spot of the film.
FilmOverlaySource Germanium() {
  FilmOverlaySource source;
  source.crystal.system = CrystalSystem::kCubic;
  source.crystal.lattice = BravaisLattice::kFaceCentred;
  source.crystal.lengths = {5.6575f, 5.6575f, 5.6575f};
  source.crystal.distance = 5.0f;
  source.max_index = 10;
  source.orientation = PlaneOrientation{{1, 1, 1}, {10.0f, 20.0f, 5.0f}};
  return source;
}

// The tests repeat the centre (210, 140) and the radius 15 as literals, so a change here must be
// made there too. The mask radius stays 15 for a top detector as well: that no ring is drawn there
// then follows from the placement and not from a zero radius.
FilmCalibration Calibration(DetectorPlacement placement) {
  FilmCalibration c;
  c.placement = placement;
  // At 400 by 300 pixels the top detector measures 160 by 120 mm, the other two 100 by 75 mm.
  c.pixel_size_mm = placement == DetectorPlacement::kTop ? 0.4 : 0.25;
  c.distance_mm = placement == DetectorPlacement::kTop ? 68.0 : 30.0;
  c.centre_col = 210.0;
  c.centre_row = 140.0;
  c.mask_radius_px = 15.0;
  return c;
}

class FilmViewPlacement : public testing::TestWithParam<DetectorPlacement> {
 protected:
  void SetUp() override {
    // The process id and the placement in the name keep test processes running side by side out of
    // each other's folder.
    dir_ = fs::temp_directory_path() / ("backlaue_film_placement_" + std::to_string(::getpid()) +
                                        "_" + DetectorPlacementName(GetParam()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    LaueFilmSettings settings;
    settings.detector.width = kWidth;
    settings.detector.height = kHeight;
    settings.detector.hole_radius_px = GetParam() == DetectorPlacement::kTop ? 0.0 : 15.0;
    settings.weakest_peak = 200.0;
    film_ = MakeLaueFilm(Germanium(), Calibration(GetParam()), settings);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the view on the film in a new window and returns its last picture. The reference points
  // into window_, which the next call replaces, so read a picture before calling Run again. Status
  // 3 is that of a script that ends without Esc.
  const RgbPicture& Run(std::vector<std::string> keys) {
    window_ = std::make_unique<HeadlessFilmWindow>(std::move(keys));
    FilmViewInputs inputs;
    inputs.image_path = dir_ / "ge.tif";
    inputs.image = film_.film.image;
    inputs.calibration = Calibration(GetParam());
    inputs.overlay = Germanium();
    EXPECT_EQ(RunFilmView(*window_, std::move(inputs)), 3);
    return window_->shown();
  }

  // A script that does not parse fails the test with the parser's message, and the run goes on
  // with no keys. ASSERT_TRUE cannot stand here because the function returns a value.
  static std::vector<std::string> Keys(const std::string& script) {
    const auto keys = ParseKeyScript(script);
    EXPECT_TRUE(keys.value.has_value()) << keys.error;
    return keys.value.value_or(std::vector<std::string>{});
  }

  // Holds only for the view as first fitted, before any zoom or drag. The 20 pixels taken off the
  // height are the status line's.
  static WindowPoint OnScreen(double col, double row) {
    const FilmViewport fit =
        FitFilmViewport(kWidth, kHeight, kHeadlessFilmWidth, kHeadlessFilmHeight - 20);
    return ImageToWindow(fit, col, row);
  }
  static std::string PointerAt(PointerKind kind, double col, double row) {
    const WindowPoint w = OnScreen(col, row);
    return PointerKey(
        {kind, static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)), 0, 0, 0});
  }

  fs::path dir_;
  LaueFilm film_;
  std::unique_ptr<HeadlessFilmWindow> window_;
};

TEST_P(FilmViewPlacement, OverlayAndPointerNameTheReflectionsOfThePlacement) {
  ASSERT_GE(film_.spots.size(), 5u);
  // The strongest visible spot, and the pointer on it with the overlay shown.
  size_t best = film_.spots.size();
  // The value size() stands for no spot chosen yet, so the first visible spot is taken whatever
  // its peak.
  for (size_t i = 0; i < film_.spots.size(); ++i) {
    if (film_.film.visible[i] && (best == film_.spots.size() || film_.peaks[i] > film_.peaks[best]))
      best = i;
  }
  ASSERT_LT(best, film_.spots.size());
  const OverlaySpot& spot = film_.spots[best];
  std::vector<std::string> keys = Keys("O");
  keys.push_back(PointerAt(PointerKind::kMove, spot.col, spot.row));
  const RgbPicture& shown = Run(keys);
  const std::string named = "(" + std::to_string(spot.h) + " " + std::to_string(spot.k) + " " +
                            std::to_string(spot.l) + ") Bragg angle " +
                            FixedText(spot.bragg_deg, 2);
  EXPECT_NE(StatusText(shown).find(named), std::string::npos)
      << StatusText(shown) << "\nwanted " << named;
  // A ring of the overlay round every visible spot of the film.
  size_t rings = 0, visible = 0;
  for (size_t i = 0; i < film_.spots.size(); ++i) {
    if (!film_.film.visible[i]) continue;
    ++visible;
    const WindowPoint w = OnScreen(film_.spots[i].col, film_.spots[i].row);
    bool ring = false;
    // The ring has radius 6, so a square reaching 7 pixels each way holds it even when rounding
    // shifts it by one.
    for (int dy = -7; dy <= 7 && !ring; ++dy) {
      for (int dx = -7; dx <= 7 && !ring; ++dx) {
        const int x = static_cast<int>(std::lround(w.x)) + dx,
                  y = static_cast<int>(std::lround(w.y)) + dy;
        // A spot near the film's edge can have part of its square outside the picture.
        if (x >= 0 && y >= 0 && x < shown.width && y < shown.height) {
          ring = shown.pixels[static_cast<size_t>(y) * shown.width + x] == kOverlayColour;
        }
      }
    }
    rings += ring;
  }
  EXPECT_EQ(rings, visible);
}

TEST_P(FilmViewPlacement, TheCentreIsTheBeamsOrTheFootOfTheNormal) {
  const bool top = GetParam() == DetectorPlacement::kTop;
  // A click within the mask radius of the centre: refused on a back or transmission film, where
  // the hole or the beam stop lies, searched on a top detector, which has neither.
  const RgbPicture& clicked = Run({PointerAt(PointerKind::kClick, 210.0 + 5.0, 140.0)});
  // A top detector gets the collimator's text here, and the check below then requires that it does
  // not appear.
  const std::string refusal = GetParam() == DetectorPlacement::kTransmission
                                  ? "That is behind the beam stop: no spot there"
                                  : "That is in the collimator hole: no spot there";
  EXPECT_EQ(StatusText(clicked).find(refusal) != std::string::npos, !top) << StatusText(clicked);
  // The ring of the mask is drawn round the beam's centre, and none round a top detector's foot.
  const WindowPoint centre = OnScreen(210.0, 140.0);
  const double radius =
      15.0 * FitFilmViewport(kWidth, kHeight, kHeadlessFilmWidth, kHeadlessFilmHeight - 20).scale;
  size_t on_ring = 0;
  // Samples 36 points, one every 10 degrees. Each accepts the colour in the 3 by 3 pixels around
  // it, since both the point and the drawn ring are rounded to whole pixels.
  for (int a = 0; a < 360; a += 10) {
    const int x = static_cast<int>(std::lround(centre.x + radius * std::cos(a * M_PI / 180.0)));
    const int y = static_cast<int>(std::lround(centre.y + radius * std::sin(a * M_PI / 180.0)));
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx)
        near = near || clicked.pixels[static_cast<size_t>(y + dy) * clicked.width + x + dx] ==
                           kCentreColour;
    }
    on_ring += near;
  }
  if (top) {
    EXPECT_EQ(on_ring, 0u);
  } else {
    // Up to 6 of the 36 points may miss the colour.
    EXPECT_GE(on_ring, 30u);
  }
  std::vector<std::string> keys = Keys("B");
  // This point is about 14.1 pixels from the old centre, inside the mask radius of 15, yet after B
  // the click sets the centre and is not refused.
  keys.push_back(PointerAt(PointerKind::kClick, 200.0, 150.0));
  const RgbPicture& moved = Run(keys);
  EXPECT_NE(StatusText(moved).find(top ? "Foot of the normal at 200" : "Beam centre at 200"),
            std::string::npos)
      << StatusText(moved);
}

INSTANTIATE_TEST_SUITE_P(Placements, FilmViewPlacement,
                         testing::Values(DetectorPlacement::kBack, DetectorPlacement::kTransmission,
                                         DetectorPlacement::kTop),
                         [](const testing::TestParamInfo<DetectorPlacement>& param) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // or underscores.
                           return std::string(DetectorPlacementName(param.param));
                         });

}  // namespace
