// Synthetic films and overlays of back, transmission and top detectors: the spots the search
// finds on a film are its truth, the overlay is where the laboratory frame puts each reflection,
// the beam stop hides what lies around the beam, and a back film keeps its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/vec3.h"
#include "film/laue_film.h"
#include "film/overlay_spots.h"
#include "geometry/detector.h"
#include "image/film_calibration.h"
#include "image/spot_search.h"
#include "materials/material_file.h"
#include "simulation/intensity.h"
#include "simulation/simulate.h"
#include "support/file_support.h"

using namespace backlaue;

namespace {

math::Mat3d Turn(const math::Vec3d& axis, double degrees) {
  return math::Mat3d::Rotation(axis, degrees * M_PI / 180.0);
}

MatrixOrientation MatrixOf(const math::Mat3d& u) {
  MatrixOrientation orientation;
  orientation.u = u;
  return orientation;
}

CrystalDefinition Cubic(BravaisLattice lattice, float a, float distance_cm) {
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kCubic;
  crystal.lattice = lattice;
  crystal.lengths = {a, a, a};
  crystal.distance = distance_cm;
  return crystal;
}

// A camera and a crystal in it: the crystal's cell, its orientation U (crystal Cartesian to
// laboratory), and the detector as the calibration gives it.
struct Camera {
  std::string name;
  CrystalDefinition crystal;
  math::Mat3d u;
  int max_index = 12;
  DetectorPlacement placement = DetectorPlacement::kBack;
  double distance_mm = 0.0;  // 0: the crystal's
  double pixel_mm = 0.1;
  int width = 1024, height = 1024;
  double centre_col = 511.5, centre_row = 511.5;
  double mask_px = 40.0;
  double tilt_x = 0.0, tilt_y = 0.0, turn = 0.0;
};

FilmOverlaySource SourceOf(const Camera& c) {
  FilmOverlaySource source;
  source.crystal = c.crystal;
  source.max_index = static_cast<int16_t>(c.max_index);
  source.orientation = MatrixOf(c.u);
  return source;
}

FilmCalibration CalibrationOf(const Camera& c) {
  FilmCalibration calibration;
  calibration.pixel_size_mm = c.pixel_mm;
  calibration.centre_col = c.centre_col;
  calibration.centre_row = c.centre_row;
  calibration.mask_radius_px = c.mask_px;
  calibration.placement = c.placement;
  calibration.distance_mm = c.distance_mm;
  calibration.tilt_x_deg = c.tilt_x;
  calibration.tilt_y_deg = c.tilt_y;
  calibration.turn_deg = c.turn;
  return calibration;
}

const CrystalDefinition kSilicon = Cubic(BravaisLattice::kFaceCentred, 5.43f, 5.0f);
const CrystalDefinition kGermanium = Cubic(BravaisLattice::kFaceCentred, 5.6575f, 5.0f);
const CrystalDefinition kTungsten = Cubic(BravaisLattice::kBodyCentred, 3.165f, 4.0f);

// Every placement, untilted and tilted with the centre off the middle; the top detector is the
// peer programs' frame of 2048 x 2048 pixels of 0.079142 mm at 68 mm, binned by two.
std::vector<Camera> Cameras() {
  std::vector<Camera> cameras;
  Camera back{"back", kSilicon, Turn({1, 2, 3}, 37.0)};
  cameras.push_back(back);
  Camera back_tilted = back;
  back_tilted.name = "back tilted";
  back_tilted.u = Turn({-2, 1, 4}, 61.0);
  back_tilted.tilt_x = 2.0;
  back_tilted.tilt_y = -1.5;
  back_tilted.turn = 3.0;
  back_tilted.centre_col = 480.0;
  back_tilted.centre_row = 560.0;
  cameras.push_back(back_tilted);
  Camera transmission{"transmission", kSilicon, Turn({3, -1, 2}, 23.0)};
  transmission.placement = DetectorPlacement::kTransmission;
  transmission.distance_mm = 30.0;
  transmission.max_index = 15;
  cameras.push_back(transmission);
  Camera transmission_tilted = transmission;
  transmission_tilted.name = "transmission tilted";
  transmission_tilted.crystal = kTungsten;
  transmission_tilted.u = Turn({1, 1, -2}, 48.0);
  transmission_tilted.tilt_x = 1.5;
  transmission_tilted.tilt_y = -2.0;
  transmission_tilted.turn = -4.0;
  transmission_tilted.centre_col = 600.0;
  transmission_tilted.centre_row = 450.0;
  cameras.push_back(transmission_tilted);
  Camera top{"top", kGermanium, Turn({1, -3, 2}, 52.0)};
  top.placement = DetectorPlacement::kTop;
  top.distance_mm = 68.0;
  top.pixel_mm = 2 * 0.079142;
  top.mask_px = 0.0;
  cameras.push_back(top);
  Camera top_tilted = top;
  top_tilted.name = "top tilted";
  top_tilted.u = Turn({2, 2, 1}, 75.0);
  top_tilted.tilt_x = 0.8;
  top_tilted.tilt_y = -0.5;
  top_tilted.turn = 0.3;
  top_tilted.centre_col = 540.0;
  top_tilted.centre_row = 470.0;
  cameras.push_back(top_tilted);
  return cameras;
}

LaueFilm FilmOf(const Camera& c) {
  LaueFilmSettings settings;
  settings.detector.width = c.width;
  settings.detector.height = c.height;
  settings.detector.hole_radius_px = c.mask_px;
  settings.detector.seed = 5;
  // Only spots the search can see are drawn: the weakest stands some 12 sigma above the noise.
  settings.weakest_peak = 150.0;
  return MakeLaueFilm(SourceOf(c), CalibrationOf(c), settings);
}

TEST(FilmPlacement, TheSearchFindsTheTruthOfEveryPlacement) {
  for (const Camera& c : Cameras()) {
    SCOPED_TRACE(c.name);
    const LaueFilm film = FilmOf(c);
    const auto found = FindSpots(film.film.image, CalibrationOf(c), SpotSearchSettings{});
    ASSERT_TRUE(found) << found.error;
    size_t visible = 0, recalled = 0;
    std::vector<bool> matched(found->spots.size(), false);
    for (size_t i = 0; i < film.spots.size(); ++i) {
      const OverlaySpot& truth = film.spots[i];
      size_t nearest = found->spots.size();
      double best = 1.0;
      for (size_t j = 0; j < found->spots.size(); ++j) {
        const double d =
            std::hypot(found->spots[j].col - truth.col, found->spots[j].row - truth.row);
        if (d <= best) {
          best = d;
          nearest = j;
        }
      }
      if (nearest < found->spots.size()) matched[nearest] = true;
      if (!film.film.visible[i]) continue;
      ++visible;
      recalled += nearest < found->spots.size();
    }
    // Enough spots to index by, nearly all of them found where the truth has them, and hardly a
    // spot found that the truth does not hold.
    EXPECT_GE(visible, 25u);
    EXPECT_GE(recalled, 0.95 * visible) << recalled << " of " << visible;
    size_t strays = 0;
    for (const bool m : matched) strays += !m;
    EXPECT_LE(strays, 0.05 * found->spots.size()) << strays << " of " << found->spots.size();
  }
}

// Where the laboratory frame puts the reflection of a plane of normal n on an untilted detector,
// by hand: the beam travels along -x, the ray is its mirror image in the plane; a back film is the
// plane x = +D and a transmission film x = -D, both with their x along -y and y along +z; a top
// detector is z = +D with its x along +y and y along +x. Pixels: col = c0 + x / p,
// row = r0 - y / p.
std::optional<PixelPosition> HandPixel(const Camera& c, const math::Vec3d& normal) {
  const math::Vec3d n = math::Normalised(normal);
  const math::Vec3d ray{-1.0 + 2.0 * n.x * n.x, 2.0 * n.x * n.y, 2.0 * n.x * n.z};
  const double distance = c.distance_mm > 0.0 ? c.distance_mm : 10.0 * double{c.crystal.distance};
  double x_mm = 0.0, y_mm = 0.0;
  switch (c.placement) {
    case DetectorPlacement::kBack:
      if (!(ray.x > 0.0)) return std::nullopt;
      x_mm = -ray.y * distance / ray.x;
      y_mm = ray.z * distance / ray.x;
      break;
    case DetectorPlacement::kTransmission:
      if (!(ray.x < 0.0)) return std::nullopt;
      x_mm = -ray.y * distance / -ray.x;
      y_mm = ray.z * distance / -ray.x;
      break;
    case DetectorPlacement::kTop:
      if (!(ray.z > 0.0)) return std::nullopt;
      x_mm = ray.y * distance / ray.z;
      y_mm = ray.x * distance / ray.z;
      break;
  }
  return PixelPosition{c.centre_col + x_mm / c.pixel_mm, c.centre_row - y_mm / c.pixel_mm};
}

TEST(FilmPlacement, TheOverlayPutsEachReflectionWhereTheLaboratoryFrameDoes) {
  for (const Camera& c : Cameras()) {
    if (c.tilt_x != 0.0 || c.tilt_y != 0.0 || c.turn != 0.0) continue;
    SCOPED_TRACE(c.name);
    const std::vector<OverlaySpot> overlay =
        SimulateOverlaySpots(SourceOf(c), CalibrationOf(c), c.width, c.height);
    std::map<std::tuple<int, int, int>, const OverlaySpot*> by_indices;
    for (const OverlaySpot& s : overlay) by_indices[{s.h, s.k, s.l}] = &s;
    ASSERT_EQ(by_indices.size(), overlay.size()) << "a reflection stands twice";

    // Every allowed plane by hand: one of each pair of opposite normals, reflected by the spectrum
    // (2 d sin(theta) of 0.5 angstrom or more; the back film of the pattern window takes every
    // plane), on the image and outside the hole or the beam stop. The limits are left a margin,
    // so that rounding decides nothing.
    const double a = c.crystal.lengths[0];
    size_t expected = 0;
    const int n = c.max_index;
    for (int h = -n; h <= n; ++h) {
      for (int k = -n; k <= n; ++k) {
        for (int l = -n; l <= n; ++l) {
          if (!IsSimulatedTriple(c.crystal.system, c.crystal.lattice, static_cast<int16_t>(n), h, k,
                                 l))
            continue;
          const math::Vec3d normal = c.u * math::Vec3d{double(h), double(k), double(l)};
          const double sin_theta = normal.x / math::Norm(normal);
          if (!(sin_theta > 1e-6)) continue;
          const double lambda = 2.0 * a / std::sqrt(double(h * h + k * k + l * l)) * sin_theta;
          const bool banded = c.placement != DetectorPlacement::kBack;
          if (banded && std::fabs(lambda - kShortestSpectrumWavelength) < 1e-4) continue;
          const bool reflected = !banded || lambda > kShortestSpectrumWavelength;
          const auto pixel = HandPixel(c, normal);
          const auto it = by_indices.find({h, k, l});
          if (!pixel) {
            EXPECT_EQ(it, by_indices.end()) << h << " " << k << " " << l << " meets no detector";
            continue;
          }
          const double from_centre =
              std::hypot(pixel->col - c.centre_col, pixel->row - c.centre_row);
          const double edge = std::min({pixel->col + 0.5, c.width - 0.5 - pixel->col,
                                        pixel->row + 0.5, c.height - 0.5 - pixel->row});
          if (std::fabs(edge) < 1e-3 ||
              (c.mask_px > 0.0 && std::fabs(from_centre - c.mask_px) < 1e-3))
            continue;
          const bool seen = reflected && edge > 0.0 && from_centre >= c.mask_px;
          if (!seen) {
            EXPECT_EQ(it, by_indices.end()) << h << " " << k << " " << l << " is not on the image";
            continue;
          }
          ++expected;
          ASSERT_NE(it, by_indices.end())
              << h << " " << k << " " << l << " at " << pixel->col << ", " << pixel->row;
          EXPECT_NEAR(it->second->col, pixel->col, 2e-3) << h << " " << k << " " << l;
          EXPECT_NEAR(it->second->row, pixel->row, 2e-3) << h << " " << k << " " << l;
          // Half the angle between the beam's travel and the ray, and the spacing of the plane.
          EXPECT_NEAR(it->second->bragg_deg, std::asin(sin_theta) * 180.0 / M_PI, 1e-4);
          EXPECT_NEAR(it->second->spacing, a / std::sqrt(double(h * h + k * k + l * l)), 1e-4);
        }
      }
    }
    EXPECT_GE(expected, 25u);
    EXPECT_EQ(expected, overlay.size());
  }
}

TEST(FilmPlacement, TheBeamStopOfATransmissionFilmHidesWhatLiesAroundTheBeam) {
  Camera c = Cameras()[3];  // the tilted transmission film, its beam off the middle
  c.mask_px = 0.0;
  const std::vector<OverlaySpot> bare =
      SimulateOverlaySpots(SourceOf(c), CalibrationOf(c), c.width, c.height);
  // The centre of the calibration is where the beam meets the tilted film.
  const auto parameters =
      CalibrationDetector(CalibrationOf(c), 10.0 * double{c.crystal.distance}, c.width, c.height);
  ASSERT_TRUE(parameters);
  const auto beam = Detector(*parameters).BeamPixel();
  ASSERT_TRUE(beam);
  EXPECT_NEAR(beam->col, c.centre_col, 1e-6);
  EXPECT_NEAR(beam->row, c.centre_row, 1e-6);

  c.mask_px = 300.0;
  const std::vector<OverlaySpot> stopped =
      SimulateOverlaySpots(SourceOf(c), CalibrationOf(c), c.width, c.height);
  size_t behind = 0;
  auto kept = stopped.begin();
  for (const OverlaySpot& s : bare) {
    if (std::hypot(s.col - beam->col, s.row - beam->row) < c.mask_px) {
      ++behind;
      continue;
    }
    ASSERT_NE(kept, stopped.end());
    EXPECT_EQ(std::tie(kept->h, kept->k, kept->l), std::tie(s.h, s.k, s.l));
    ++kept;
  }
  EXPECT_EQ(kept, stopped.end());
  EXPECT_GE(behind, 5u);

  // On the film: no photon behind the stop, the background just beyond it, and no spot found.
  LaueFilmSettings settings;
  settings.detector.width = c.width;
  settings.detector.height = c.height;
  settings.detector.hole_radius_px = c.mask_px;
  const LaueFilm film = MakeLaueFilm(SourceOf(c), CalibrationOf(c), settings);
  size_t dark_inside = 0, inside = 0, dark_beyond = 0, beyond = 0;
  for (int r = 0; r < c.height; ++r) {
    for (int col = 0; col < c.width; ++col) {
      const double d = std::hypot(col - beam->col, r - beam->row);
      const bool dark = film.film.image.At(col, r) == 0.0f;
      if (d < c.mask_px - 1.0) {
        ++inside;
        dark_inside += dark;
      } else if (d > c.mask_px + 1.0 && d < c.mask_px + 20.0) {
        ++beyond;
        dark_beyond += dark;
      }
    }
  }
  EXPECT_EQ(dark_inside, inside);
  EXPECT_EQ(dark_beyond, 0u);
  ASSERT_GT(beyond, 0u);
  const auto found = FindSpots(film.film.image, CalibrationOf(c), SpotSearchSettings{});
  ASSERT_TRUE(found) << found.error;
  ASSERT_FALSE(found->spots.empty());
  for (const FilmSpot& s : found->spots)
    EXPECT_GE(std::hypot(s.col - beam->col, s.row - beam->row), c.mask_px);
}

// The back film keeps the pattern window's projection; the detector gives the same pixels for
// every spot the spectrum reflects, on several crystals and orientations.
TEST(FilmPlacement, TheDetectorGivesABackFilmTheSpotsItAlwaysHad) {
  struct Case {
    CrystalDefinition crystal;
    std::variant<PlaneOrientation, SolutionOrientation, MatrixOrientation> orientation;
  };
  CrystalDefinition hexagonal;
  hexagonal.system = CrystalSystem::kHexagonal;
  hexagonal.lattice = BravaisLattice::kPrimitive;
  hexagonal.lengths = {3.21f, 3.21f, 5.21f};
  hexagonal.angles = {120, 90, 90};
  hexagonal.distance = 3.0f;
  CrystalDefinition triclinic;
  triclinic.system = CrystalSystem::kTriclinic;
  triclinic.lattice = BravaisLattice::kPrimitive;
  triclinic.lengths = {5.2f, 6.1f, 7.0f};
  triclinic.angles = {84, 101, 95};
  triclinic.distance = 4.0f;
  const Case cases[] = {
      {kSilicon, PlaneOrientation{{1, 1, 1}, {3.0f, 2.0f, 0.0f}}},
      {kSilicon, MatrixOf(Turn({1, 2, 3}, 37.0))},
      {hexagonal, PlaneOrientation{{0, 0, 1}, {10.0f, -5.0f, 20.0f}}},
      {triclinic, PlaneOrientation{{1, 2, 3}, {-7.0f, 4.0f, 30.0f}}},
  };
  for (const Case& c : cases) {
    FilmOverlaySource source;
    source.crystal = c.crystal;
    source.max_index = 10;
    source.orientation = c.orientation;
    FilmCalibration calibration;
    calibration.pixel_size_mm = 0.1;
    calibration.centre_col = 400.0;
    calibration.centre_row = 330.0;
    calibration.mask_radius_px = 30.0;
    const std::vector<OverlaySpot> today = SimulateOverlaySpots(source, calibration, 900, 700);
    const auto parameters =
        CalibrationDetector(calibration, 10.0 * double{c.crystal.distance}, 900, 700);
    ASSERT_TRUE(parameters);
    const std::vector<OverlaySpot> through =
        SimulateDetectorSpots(source, calibration, Detector(*parameters));
    ASSERT_GE(today.size(), 20u);
    std::map<std::tuple<int, int, int>, const OverlaySpot*> by_indices;
    for (const OverlaySpot& s : through) by_indices[{s.h, s.k, s.l}] = &s;
    size_t common = 0;
    for (const OverlaySpot& s : today) {
      const double lambda = 2.0 * s.spacing * std::sin(s.bragg_deg * M_PI / 180.0);
      const auto it = by_indices.find({s.h, s.k, s.l});
      if (lambda < kShortestSpectrumWavelength) {
        EXPECT_EQ(it, by_indices.end());  // no wavelength of the spectrum reaches it
        continue;
      }
      ASSERT_NE(it, by_indices.end()) << s.h << " " << s.k << " " << s.l;
      ++common;
      // The window's film coordinates are single precision: a few hundred-thousandths of a pixel.
      EXPECT_NEAR(it->second->col, s.col, 1e-3);
      EXPECT_NEAR(it->second->row, s.row, 1e-3);
      EXPECT_NEAR(it->second->x_cm, s.x_cm, 1e-5);
      EXPECT_NEAR(it->second->y_cm, s.y_cm, 1e-5);
      EXPECT_NEAR(it->second->bragg_deg, s.bragg_deg, 1e-3);
    }
    EXPECT_EQ(common, through.size());
  }
}

// With a material the spots of a transmission film and of a top detector carry their share of
// the strongest spot's intensity, as on a back film.
TEST(FilmPlacement, SpotsOffTheBackFilmHaveIntensities) {
  const auto material = LoadMaterialFile(SourceDataPaths(), DataPath(SourceDataPaths(), "SI.mat"));
  const auto spectrum = LoadSpectrumWeights(SourceDataPaths());
  ASSERT_TRUE(material && spectrum);
  for (const size_t which : {size_t{2}, size_t{4}}) {
    const Camera c = Cameras()[which];
    SCOPED_TRACE(c.name);
    FilmOverlaySource source = SourceOf(c);
    source.material = std::make_shared<const MaterialData>(*material);
    source.spectrum = std::make_shared<const SpectrumWeights>(*spectrum);
    const std::vector<OverlaySpot> bare =
        SimulateOverlaySpots(SourceOf(c), CalibrationOf(c), c.width, c.height);
    const std::vector<OverlaySpot> spots =
        SimulateOverlaySpots(source, CalibrationOf(c), c.width, c.height);
    ASSERT_EQ(spots.size(), bare.size());
    size_t lit = 0;
    for (size_t i = 0; i < spots.size(); ++i) {
      EXPECT_EQ(std::tie(spots[i].h, spots[i].k, spots[i].l),
                std::tie(bare[i].h, bare[i].k, bare[i].l));
      EXPECT_EQ(spots[i].col, bare[i].col);
      EXPECT_GE(spots[i].percent, 0.0);
      EXPECT_LE(spots[i].percent, 100.0);
      lit += spots[i].percent > 1.0;
    }
    EXPECT_GE(lit, 10u);
  }
}

}  // namespace
