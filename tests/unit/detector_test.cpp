// The detector model: hand cases of each placement, round trips from pixel to normal and back,
// the back film against the film calibration and camera geometry, the mask and bad parameters.
#include "geometry/detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/angles.h"
#include "image/film_calibration.h"
#include "solutions/film_geometry.h"
#include "support/detector_placement_print.h"

using namespace backlaue;

namespace {

void ExpectNear(const math::Vec3d& actual, const math::Vec3d& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

DetectorParameters Square(DetectorPlacement placement, double distance_mm, double col0, double row0,
                          double pixel_mm) {
  DetectorParameters p;
  p.placement = placement;
  p.distance_mm = distance_mm;
  p.normal_col = col0;
  p.normal_row = row0;
  p.pixel_x_mm = pixel_mm;
  p.pixel_y_mm = pixel_mm;
  return p;
}

TEST(Detector, EachPlacementPutsPixelsWhereTheLaboratoryFrameSays) {
  // By hand, 50 mm from the crystal with 0.1 mm pixels and the foot at (500, 500): 500 pixels are
  // 50 mm. Back film: x along -y, y along +z, at x = +50. Transmission: the same directions at
  // x = -50. Top: x along +y, y along +x, at z = +50.
  struct Case {
    const char* what;
    DetectorParameters parameters;
    PixelPosition pixel;
    math::Vec3d point;  // in the laboratory, mm
    double two_theta_deg, chi_deg;
  };
  auto with = [](DetectorParameters p, auto change) {
    change(p);
    return p;
  };
  const DetectorParameters back = Square(DetectorPlacement::kBack, 50, 500, 500, 0.1);
  const DetectorParameters transmission =
      Square(DetectorPlacement::kTransmission, 50, 500, 500, 0.1);
  const DetectorParameters top = Square(DetectorPlacement::kTop, 50, 500, 500, 0.1);
  // 10 mm above the foot of the back film: 180 degrees less atan(10 / 50).
  const double near_back = 180.0 - std::atan(0.2) * kRadToDeg;
  const Case cases[] = {
      {"back foot", back, {500, 500}, {50, 0, 0}, 180, 0},
      {"back right", back, {1000, 500}, {50, -50, 0}, 135, 90},
      {"back up", back, {500, 0}, {50, 0, 50}, 135, 0},
      {"back flip x",
       with(back, [](auto& p) { p.flip = DetectorFlip::kX; }),
       {1000, 500},
       {50, 50, 0},
       135,
       -90},
      {"back flip y",
       with(back, [](auto& p) { p.flip = DetectorFlip::kY; }),
       {500, 0},
       {50, 0, -50},
       135,
       180},
      {"back turned a quarter",
       with(back, [](auto& p) { p.turn_deg = 90; }),
       {600, 500},
       {50, 0, 10},
       near_back,
       0},
      {"back tall pixels",
       with(back, [](auto& p) { p.pixel_y_mm = 0.2; }),
       {500, 450},
       {50, 0, 10},
       near_back,
       0},
      {"transmission foot", transmission, {500, 500}, {-50, 0, 0}, 0, 0},
      {"transmission up", transmission, {500, 0}, {-50, 0, 50}, 45, 0},
      {"transmission right", transmission, {1000, 500}, {-50, -50, 0}, 45, 90},
      {"top foot", top, {500, 500}, {0, 0, 50}, 90, 0},
      {"top right", top, {1000, 500}, {0, 50, 50}, 90, -45},
      {"top down the image", top, {500, 1000}, {-50, 0, 50}, 45, 0},
      {"top up the image", top, {500, 0}, {50, 0, 50}, 135, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DetectorError(c.parameters), "");
    const Detector detector(c.parameters);
    // A quarter turn in the program's ten-digit degrees leaves a cosine of 5e-12.
    ExpectNear(detector.PlaneToLaboratory(detector.PixelToPlane(c.pixel)), c.point, 1e-9);
    ExpectNear(detector.PixelToRay(c.pixel), math::Normalised(c.point), 1e-11);
    // The program's radian has ten digits in degrees: 180 degrees come out 1e-8 short.
    const ScatteringAngles angles = detector.PixelToAngles(c.pixel);
    EXPECT_NEAR(angles.two_theta_deg, c.two_theta_deg, 2e-8);
    EXPECT_NEAR(angles.chi_deg, c.chi_deg, 2e-8);
  }
}

TEST(Detector, TiltsTurnThePlaneAboutItsOwnAxes) {
  // Back film 40 mm away tilted 30 degrees about its x axis (-y): right-handed about -y, +x turns
  // towards +z, so the normal is (cos 30, 0, sin 30); then 20 degrees about its tilted y axis.
  DetectorParameters p = Square(DetectorPlacement::kBack, 40, 0, 0, 0.1);
  p.tilt_x_deg = 30;
  const Detector tilted(p);
  ExpectNear(tilted.Normal(), {std::cos(30 * kDegToRad), 0, std::sin(30 * kDegToRad)}, 1e-12);
  ExpectNear(tilted.Foot(), 40.0 * tilted.Normal(), 1e-12);
  ExpectNear(tilted.XAxis(), {0, -1, 0}, 1e-12);
  p.tilt_y_deg = 20;
  const Detector twice(p);
  const math::Vec3d y_axis = tilted.YAxis();
  // The x axis and the normal turn about the first tilt's y axis; that axis stays.
  ExpectNear(twice.YAxis(), y_axis, 1e-12);
  ExpectNear(twice.Normal(), math::Mat3d::Rotation(y_axis, 20 * kDegToRad) * tilted.Normal(),
             1e-12);
  EXPECT_NEAR(math::Dot(twice.XAxis(), twice.Normal()), 0.0, 1e-15);
  EXPECT_NEAR(
      math::Determinant(math::Mat3d::FromColumns(twice.XAxis(), twice.YAxis(), twice.Normal())),
      -1.0, 1e-12);
}

DetectorParameters RandomDetector(std::mt19937& rng, DetectorPlacement placement) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  DetectorParameters p;
  p.placement = placement;
  p.distance_mm = 20 + 100 * unit(rng);
  p.normal_col = 200 + 1600 * unit(rng);
  p.normal_row = 200 + 1600 * unit(rng);
  p.tilt_x_deg = -10 + 20 * unit(rng);
  p.tilt_y_deg = -10 + 20 * unit(rng);
  p.turn_deg = -180 + 360 * unit(rng);
  p.pixel_x_mm = 0.05 + 0.1 * unit(rng);
  p.pixel_y_mm = unit(rng) < 0.5 ? p.pixel_x_mm : 0.05 + 0.1 * unit(rng);
  const DetectorFlip flips[] = {DetectorFlip::kNone, DetectorFlip::kX, DetectorFlip::kY};
  p.flip = flips[static_cast<int>(3 * unit(rng)) % 3];
  return p;
}

TEST(Detector, PixelToNormalAndBackInEveryPlacement) {
  std::mt19937 rng(20240618);
  std::uniform_real_distribution<double> pixel(0.0, 2048.0);
  for (const DetectorPlacement placement :
       {DetectorPlacement::kBack, DetectorPlacement::kTransmission, DetectorPlacement::kTop}) {
    SCOPED_TRACE(DetectorPlacementName(placement));
    for (int d = 0; d < 50; ++d) {
      const DetectorParameters p = RandomDetector(rng, placement);
      ASSERT_EQ(DetectorError(p), "");
      const Detector detector(p);
      for (int i = 0; i < 40; ++i) {
        const PixelPosition start{pixel(rng), pixel(rng)};
        const PlanePosition in_plane = detector.PixelToPlane(start);
        const PixelPosition from_plane = detector.PlaneToPixel(in_plane);
        EXPECT_NEAR(from_plane.col, start.col, 1e-9);
        EXPECT_NEAR(from_plane.row, start.row, 1e-9);
        // The point lies in the plane, at the distance along the normal.
        EXPECT_NEAR(math::Dot(detector.PlaneToLaboratory(in_plane), detector.Normal()),
                    p.distance_mm, 1e-9);

        const math::Vec3d normal = detector.PixelToNormal(start);
        if (math::Norm(normal) == 0.0) continue;  // the undeflected ray has no plane
        EXPECT_NEAR(math::Norm(normal), 1.0, 1e-14);
        ExpectNear(RayOfPlaneNormal(normal), detector.PixelToRay(start), 1e-12);
        // A normal and its opposite are the same plane.
        for (const math::Vec3d& n : {normal, -normal}) {
          const auto back = detector.NormalToPixel(n);
          ASSERT_TRUE(back.has_value());
          EXPECT_NEAR(back->col, start.col, 1e-7);
          EXPECT_NEAR(back->row, start.row, 1e-7);
        }
      }
    }
  }
}

TEST(Detector, RaysThatMissThePlaneHaveNoPixel) {
  const Detector back(Square(DetectorPlacement::kBack, 50, 500, 500, 0.1));
  const Detector transmission(Square(DetectorPlacement::kTransmission, 50, 500, 500, 0.1));
  const Detector top(Square(DetectorPlacement::kTop, 50, 500, 500, 0.1));
  // Forward rays run away from a back film, backward rays from a transmission film, downward
  // rays from a top detector; rays along a plane meet it nowhere.
  EXPECT_FALSE(back.RayToPixel({-1, 0.2, 0.1}).has_value());
  EXPECT_FALSE(back.RayToPixel({0, 1, 0}).has_value());
  EXPECT_FALSE(transmission.RayToPixel({1, 0.2, 0.1}).has_value());
  EXPECT_FALSE(top.RayToPixel({0.3, 0.2, -0.1}).has_value());
  EXPECT_FALSE(top.RayToPixel({1, 0, 0}).has_value());
  EXPECT_FALSE(top.RayToPixel({NAN, 0, 1}).has_value());
  EXPECT_FALSE(back.NormalToPixel({0, 0, 0}).has_value());
  // A plane along the beam (normal across it) lets the beam through: forward, to the
  // transmission film's foot, and never to a back film.
  EXPECT_FALSE(back.NormalToPixel({0, 0, 1}).has_value());
  const auto through = transmission.NormalToPixel({0, 0, 1});
  ASSERT_TRUE(through.has_value());
  EXPECT_NEAR(through->col, 500, 1e-12);
  EXPECT_NEAR(through->row, 500, 1e-12);
}

TEST(Detector, TheBeamMeetsBackAndTransmissionFilmsAndMissesAnUntiltedTopOne) {
  DetectorParameters p = Square(DetectorPlacement::kBack, 50, 300, 400, 0.1);
  p.tilt_x_deg = 5;
  p.mask_radius_px = 20;
  p.width_px = 1000;
  p.height_px = 800;
  const Detector back(p);
  const auto beam = back.BeamPixel();
  ASSERT_TRUE(beam.has_value());
  // The beam's point on the film is on the +x axis: its ray runs straight back to the source.
  ExpectNear(back.PixelToRay(*beam), {1, 0, 0}, 1e-12);
  // Tilted 5 degrees about -y, the film's normal rises towards +z: it meets the beam's line
  // 50 / cos 5 from the crystal, 50 tan 5 mm below the foot along the film's y.
  EXPECT_NEAR(beam->col, 300, 1e-9);
  EXPECT_NEAR(beam->row, 400 + 50 * std::tan(5 * kDegToRad) / 0.1, 1e-9);
  EXPECT_TRUE(back.Masked({beam->col + 19.9, beam->row}));
  EXPECT_FALSE(back.Masked({beam->col + 20.1, beam->row}));
  EXPECT_FALSE(back.Masked({300, 400}));  // the foot is 43.7 pixels from the beam here

  p.placement = DetectorPlacement::kTransmission;
  const auto stop = Detector(p).BeamPixel();
  ASSERT_TRUE(stop.has_value());
  ExpectNear(Detector(p).PixelToRay(*stop), {-1, 0, 0}, 1e-12);

  p.placement = DetectorPlacement::kTop;
  p.tilt_x_deg = 0;
  EXPECT_FALSE(Detector(p).BeamPixel().has_value());
  EXPECT_FALSE(Detector(p).Masked({300, 400}));

  // The image holds the pixel centres from 0 to size - 1 and half a pixel about them.
  const Detector image(p);
  EXPECT_TRUE(image.InImage({-0.5, -0.5}));
  EXPECT_TRUE(image.InImage({999.4, 799.4}));
  EXPECT_FALSE(image.InImage({999.5, 10}));
  EXPECT_FALSE(image.InImage({10, -0.6}));
  p.width_px = 0;
  p.height_px = 0;
  EXPECT_TRUE(Detector(p).InImage({-5000, 1e5}));
}

// Today's film: the calibration turns pixels into film centimetres about the calibration's
// centre, and the camera geometry places the film by the point where the beam pierces it.
struct TodaysFilm {
  FilmCalibration calibration;
  FilmGeometry geometry;
};

DetectorFlip TodaysFlip(DetectorFlip flip) {
  return flip == DetectorFlip::kX   ? DetectorFlip::kX
         : flip == DetectorFlip::kY ? DetectorFlip::kY
                                    : DetectorFlip::kNone;
}

// The same film as a detector: the beam meets it at the pixel of film point (dx, dy), at the
// distance along the beam.
Detector AsDetector(const TodaysFilm& film, DetectorFlip flip) {
  DetectorParameters base;
  base.placement = DetectorPlacement::kBack;
  base.tilt_x_deg = film.geometry.tilt_x_deg;
  base.tilt_y_deg = film.geometry.tilt_y_deg;
  base.pixel_x_mm = film.calibration.pixel_size_mm;
  base.pixel_y_mm = film.calibration.pixel_size_mm;
  base.flip = flip;
  const PixelPosition beam =
      FilmToPixel(film.calibration, film.geometry.centre_dx_cm, film.geometry.centre_dy_cm);
  const auto placed =
      DetectorThroughBeam(base, film.geometry.distance_cm * 10.0, {beam.col, beam.row});
  EXPECT_TRUE(placed.has_value());
  EXPECT_EQ(DetectorError(*placed), "");
  return Detector(*placed);
}

math::Vec3d FromArray(const math::Vec3d& v) { return {v[0], v[1], v[2]}; }

TEST(Detector, BackFilmIsTodaysFilmToTheLastDigits) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int f = 0; f < 60; ++f) {
    const DetectorFlip flip = f % 3 == 0   ? DetectorFlip::kNone
                              : f % 3 == 1 ? DetectorFlip::kX
                                           : DetectorFlip::kY;
    TodaysFilm film;
    film.calibration.pixel_size_mm = 0.05 + 0.2 * unit(rng);
    film.calibration.centre_col = 100 + 2000 * unit(rng);
    film.calibration.centre_row = 100 + 2000 * unit(rng);
    film.calibration.flip = TodaysFlip(flip);
    film.geometry.distance_cm = 1.5 + 6 * unit(rng);
    // The first twenty films are untilted and pierced at the calibration centre, as every film
    // of today's files is; the others carry the refinement's shifts and tilts.
    if (f >= 20) {
      film.geometry.centre_dx_cm = -0.5 + unit(rng);
      film.geometry.centre_dy_cm = -0.5 + unit(rng);
      film.geometry.tilt_x_deg = -8 + 16 * unit(rng);
      film.geometry.tilt_y_deg = -8 + 16 * unit(rng);
    }
    const Detector detector = AsDetector(film, flip);
    const FilmFrame frame = MakeFilmFrame(film.geometry);
    for (int i = 0; i < 50; ++i) {
      const PixelPosition pixel{3000 * unit(rng) - 500, 3000 * unit(rng) - 500};
      const FilmPoint point = PixelToFilm(film.calibration, pixel.col, pixel.row);
      if (f < 20) {
        const PlanePosition in_plane = detector.PixelToPlane(pixel);
        EXPECT_NEAR(in_plane.x_mm, 10.0 * point.x_cm, 1e-12);
        EXPECT_NEAR(in_plane.y_mm, 10.0 * point.y_cm, 1e-12);
      }
      const math::Vec3d ray = FilmToRay(frame, film.geometry, {point.x_cm, point.y_cm});
      ExpectNear(detector.PixelToRay(pixel), FromArray(ray), 1e-12);
      ExpectNear(detector.PixelToNormal(pixel), FromArray(NormalOfRay(ray)), 1e-12);

      // And back, from a ray (and from a normal) to a pixel.
      const auto film_point = RayToFilm(frame, film.geometry, ray);
      ASSERT_TRUE(film_point.has_value());
      const PixelPosition expected =
          FilmToPixel(film.calibration, (*film_point)[0], (*film_point)[1]);
      const auto from_ray = detector.RayToPixel(FromArray(ray));
      ASSERT_TRUE(from_ray.has_value());
      EXPECT_NEAR(from_ray->col, expected.col, 1e-9);
      EXPECT_NEAR(from_ray->row, expected.row, 1e-9);
      const auto from_normal = detector.NormalToPixel(FromArray(NormalOfRay(ray)));
      ASSERT_TRUE(from_normal.has_value());
      EXPECT_NEAR(from_normal->col, expected.col, 1e-9);
      EXPECT_NEAR(from_normal->row, expected.row, 1e-9);
      ExpectNear(RayOfPlaneNormal(FromArray(NormalOfRay(ray))),
                 FromArray(ReflectedRay(NormalOfRay(ray))), 1e-12);
    }
    // Untilted and pierced at the calibration centre, the foot is that centre.
    if (f < 20) {
      EXPECT_NEAR(detector.Parameters().normal_col, film.calibration.centre_col, 1e-9);
      EXPECT_NEAR(detector.Parameters().normal_row, film.calibration.centre_row, 1e-9);
      EXPECT_NEAR(detector.Parameters().distance_mm, 10.0 * film.geometry.distance_cm, 1e-12);
    }
  }
}

TEST(Detector, ThroughTheBeamNeedsABackOrTransmissionFilmFacingTheCrystal) {
  DetectorParameters base = Square(DetectorPlacement::kTop, 50, 0, 0, 0.1);
  EXPECT_FALSE(DetectorThroughBeam(base, 50, {100, 100}).has_value());
  base.placement = DetectorPlacement::kTransmission;
  base.tilt_x_deg = 10;
  const auto placed = DetectorThroughBeam(base, 50, {100, 120});
  ASSERT_TRUE(placed.has_value());
  const auto beam = Detector(*placed).BeamPixel();
  ASSERT_TRUE(beam.has_value());
  EXPECT_NEAR(beam->col, 100, 1e-9);
  EXPECT_NEAR(beam->row, 120, 1e-9);
  EXPECT_NEAR(placed->distance_mm, 50 * std::cos(10 * kDegToRad), 1e-12);
}

TEST(Detector, UnusableParametersAreNamed) {
  struct Case {
    const char* what;
    void (*change)(DetectorParameters&);
    const char* says;
  };
  const Case cases[] = {
      {"zero distance", [](DetectorParameters& p) { p.distance_mm = 0; }, "distance"},
      {"negative distance", [](DetectorParameters& p) { p.distance_mm = -5; }, "distance"},
      {"far distance", [](DetectorParameters& p) { p.distance_mm = 2e4; }, "distance"},
      {"nan distance", [](DetectorParameters& p) { p.distance_mm = NAN; }, "distance"},
      {"tilt x", [](DetectorParameters& p) { p.tilt_x_deg = 46; }, "tilts"},
      {"tilt y", [](DetectorParameters& p) { p.tilt_y_deg = -INFINITY; }, "tilts"},
      {"turn", [](DetectorParameters& p) { p.turn_deg = 181; }, "turn"},
      {"pixel x", [](DetectorParameters& p) { p.pixel_x_mm = 0; }, "pixel size"},
      {"pixel y", [](DetectorParameters& p) { p.pixel_y_mm = 101; }, "pixel size"},
      // So near the crystal, or pixels so small, that the rays are no longer numbers.
      {"tiny distance", [](DetectorParameters& p) { p.distance_mm = 1e-300; },
       "0.01 mm at the least"},
      {"tiny pixel", [](DetectorParameters& p) { p.pixel_x_mm = 5e-324; },
       "0.0001 mm at the least"},
      {"foot", [](DetectorParameters& p) { p.normal_row = -2e6; }, "foot"},
      {"foot nan", [](DetectorParameters& p) { p.normal_col = NAN; }, "foot"},
      {"width", [](DetectorParameters& p) { p.width_px = -1; }, "image size"},
      {"height", [](DetectorParameters& p) { p.height_px = 2000000; }, "image size"},
      {"mask", [](DetectorParameters& p) { p.mask_radius_px = -1; }, "mask"},
  };
  EXPECT_EQ(DetectorError(DetectorParameters{}), "");
  for (const Case& c : cases) {
    DetectorParameters p;
    c.change(p);
    const std::string error = DetectorError(p);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(Detector, PlacementNamesReadBack) {
  for (const DetectorPlacement placement :
       {DetectorPlacement::kBack, DetectorPlacement::kTransmission, DetectorPlacement::kTop}) {
    EXPECT_EQ(ParseDetectorPlacement(DetectorPlacementName(placement)), placement);
  }
  EXPECT_FALSE(ParseDetectorPlacement("Top").has_value());
  EXPECT_FALSE(ParseDetectorPlacement("").has_value());
}

}  // namespace
