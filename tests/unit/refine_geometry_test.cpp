// The film model of the refinement and the setting angles with their uncertainties.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/geometry.h"
#include "identify/spot_normal.h"
#include "solutions/alternative_rotations.h"
#include "solutions/film_geometry.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

TEST(FilmGeometry, UntiltedFilmIsThatOfTheSimulation) {
  // The simulation puts the ray (rx, ry, rz) at x = -D ry / rx, y = D rz / rx.
  FilmGeometry g;
  g.distance_cm = 3.0;
  const FilmFrame frame = MakeFilmFrame(g);
  for (const math::Vec3d ray :
       {math::Vec3d{1.0, 0.0, 0.0}, math::Vec3d{0.8, 0.36, -0.48}, math::Vec3d{0.6, -0.64, 0.48}}) {
    const auto p = RayToFilm(frame, g, ray);
    ASSERT_TRUE(p);
    EXPECT_NEAR((*p)[0], -3.0 * ray[1] / ray[0], 1e-12);
    EXPECT_NEAR((*p)[1], 3.0 * ray[2] / ray[0], 1e-12);
  }
  EXPECT_FALSE(RayToFilm(frame, g, {-0.5, 0.5, 0.0}));
  EXPECT_FALSE(RayToFilm(frame, g, {0.0, 1.0, 0.0}));
}

TEST(FilmGeometry, FilmPointsAndRaysAreInverse) {
  const FilmGeometry geometries[] = {
      {3.0, 0.0, 0.0, 0.0, 0.0}, {4.2, 0.03, -0.05, 2.0, -1.5}, {2.5, -0.3, 0.2, -7.0, 4.0}};
  for (const FilmGeometry& g : geometries) {
    const FilmFrame frame = MakeFilmFrame(g);
    EXPECT_NEAR(math::Dot(frame.x_axis, frame.y_axis), 0.0, 1e-15);
    // Film X, film Y and the normal towards the crystal are right-handed.
    EXPECT_NEAR(math::Dot(frame.normal, math::Cross(frame.x_axis, frame.y_axis)), -1.0, 1e-12);
    // The beam axis meets the film at the centre.
    const auto centre = RayToFilm(frame, g, {1.0, 0.0, 0.0});
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], g.centre_dx_cm, 1e-12);
    EXPECT_NEAR((*centre)[1], g.centre_dy_cm, 1e-12);
    for (const FilmCoordinates p :
         {FilmCoordinates{1.0, 2.0}, FilmCoordinates{-3.5, 4.0}, FilmCoordinates{0.2, -5.1}}) {
      const auto back = RayToFilm(frame, g, FilmToRay(frame, g, p));
      ASSERT_TRUE(back);
      EXPECT_NEAR((*back)[0], p[0], 1e-12);
      EXPECT_NEAR((*back)[1], p[1], 1e-12);
    }
  }
}

TEST(FilmGeometry, ATiltTurnsTheFilmAboutItsOwnAxis) {
  // Turned right-handed by 10 degrees about its X axis (the laboratory -y), the film's Y axis
  // leans from +z towards the crystal, and a point of film Y on it lies at D - Y sin(10) along x.
  FilmGeometry g;
  g.distance_cm = 3.0;
  g.tilt_x_deg = 10.0;
  const FilmFrame frame = MakeFilmFrame(g);
  const double s = std::sin(10.0 * kDegToRad), c = std::cos(10.0 * kDegToRad);
  EXPECT_NEAR(frame.y_axis[0], -s, 1e-12);
  EXPECT_NEAR(frame.y_axis[2], c, 1e-12);
  EXPECT_NEAR(frame.x_axis[1], -1.0, 1e-12);
  const math::Vec3d ray = FilmToRay(frame, g, {0.0, 2.0});
  EXPECT_NEAR(ray[2] / ray[0], 2.0 * c / (3.0 - 2.0 * s), 1e-12);
}

TEST(FilmGeometry, NormalsAndRaysAreMirrorImages) {
  for (const auto& [x, y] : {std::pair{2.0f, 1.0f}, std::pair{-1.5f, -3.0f}}) {
    FilmGeometry g;
    g.distance_cm = 3.0;
    const FilmFrame frame = MakeFilmFrame(g);
    const math::Vec3d ray = FilmToRay(frame, g, {x, y});
    const math::Vec3d normal = NormalOfRay(ray);
    const math::Vec3d expected =
        math::Normalised(math::VectorCast<double>(SpotToNormal(x, y, 3.0f)));
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(normal[i], expected[i], 1e-6);
    const math::Vec3d back = ReflectedRay(normal);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], ray[i], 1e-12);
  }
}

TEST(SettingAnglesOfPlane, AreThoseOfTheSolverWithoutSigmaWhenNotRefined) {
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  Refinement r;
  r.start_u = math::Mat3d::Rotation({0.3, -0.2, 0.9}, 0.7);
  r.u = r.start_u;
  const auto setting = SettingAnglesOfPlane(r, crystal, {1, 2, 0});
  ASSERT_TRUE(setting);
  // The angles are those of the equivalent of 1 2 0 nearest to the beam, which it names.
  math::Vec3f p = setting->plane;
  std::array<float, 3> sizes{std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])};
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::array<float, 3>{0, 1, 2}));
  p = IndicesToCartesian(crystal.lengths, crystal.angles, p);
  const math::Vec3d lab = r.u * math::VectorCast<double>(p);
  math::Vec3f ab{};
  ab = VectorToAngles({float(lab[0]), float(lab[1]), float(lab[2])});
  const RotationPairs pairs = AlternativeRotations(ab[0], ab[1]);
  const double expected[8] = {ab[0],        ab[1],        pairs.beta2,  pairs.alpha2,
                              pairs.gamma3, pairs.alpha3, pairs.gamma4, pairs.beta4};
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(setting->angles[k].value, expected[k], 1e-4) << setting->angles[k].name;
    EXPECT_FALSE(setting->angles[k].has_sigma);
  }
  EXPECT_EQ(setting->note.rfind("no uncertainties: the orientation was not refined", 0), 0u)
      << setting->note;
  EXPECT_STREQ(setting->angles[0].name, "pair1_alpha_deg");
  EXPECT_STREQ(setting->angles[7].name, "pair4_beta_deg");
  EXPECT_FALSE(SettingAnglesOfPlane(r, crystal, {0, 0, 0}));
}

TEST(SettingAnglesOfPlane, PropagateTheCovarianceOfTheRotations) {
  // A rotation about the laboratory z axis changes Alpha of the first pair one for one and Beta
  // not at all; a sigma of 0.1 degrees on it alone gives 0.1 degrees to Alpha.
  const CrystalDefinition crystal = synthetic::CrystalOf(synthetic::kFilmCrystals[0]);
  Refinement r;
  r.start_u = math::Mat3d::Rotation({0.3, -0.2, 0.9}, 0.7);
  r.u = r.start_u;
  for (const int k : {kRotX, kRotY, kRotZ})
    r.parameters[static_cast<size_t>(k)].state = ParameterState::kRefined;
  r.covariance[kRotZ][kRotZ] = 0.01;
  const auto setting = SettingAnglesOfPlane(r, crystal, {1, 2, 0});
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->note.find("no uncertainties"), std::string::npos) << setting->note;
  EXPECT_NEAR(setting->angles[0].sigma, 0.1, 1e-3);
  EXPECT_NEAR(setting->angles[1].sigma, 0.0, 1e-3);
  for (const SettingAngle& a : setting->angles) EXPECT_TRUE(a.has_sigma);
}

}  // namespace
