// Turning by hand: a drag of N pixels turns by N steps about the documented axis, and on a back
// film the spot at the middle follows the pointer.
#include "solutions/hand_turn.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/angles.h"
#include "support/detector_spots.h"

using namespace backlaue;

namespace {

Detector BackFilm() {
  return Detector(detector_spots::Camera(DetectorPlacement::kBack, 40.0, 500.0, 500.0, 4.0, -3.0,
                                         7.0, 0.1, 1000, 0.0));
}

// The angle and the axis of the turn that carries u into v.
std::pair<double, math::Vec3d> TurnBetween(const math::Mat3d& u, const math::Mat3d& v) {
  const math::Mat3d r = v * math::Transpose(u);
  const double angle = RotationAngle(r);
  const math::Vec3d axis =
      math::Normalised(math::Vec3d{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]});
  return {angle, axis};
}

struct DragCase {
  double d_col, d_row;
  bool about_beam;
  HandAxis axis;
  double sign;  // of the right-handed turn about the axis, per pixel of the drag's length
};

TEST(DragTurn, TurnsByTheStepTimesThePixelsAboutItsAxis) {
  const Detector film = BackFilm();
  const math::Mat3d u = math::Mat3d::Rotation({0.2, 0.9, -0.4}, 1.1);
  const DragCase cases[] = {
      {37.0, 0.0, false, HandAxis::kFilmVertical, -1.0},
      {-12.0, 0.0, false, HandAxis::kFilmVertical, -1.0},
      {0.0, 25.0, false, HandAxis::kFilmHorizontal, -1.0},
      {44.0, 0.0, true, HandAxis::kBeam, 1.0},
  };
  for (const DragCase& c : cases) {
    const auto [angle, axis] = TurnBetween(u, DragTurn(u, film, c.d_col, c.d_row, c.about_beam));
    const double length = c.d_col != 0.0 ? c.d_col : c.d_row;
    const double expected = c.sign * length * kHandTurnDegPerPixel * kDegToRad;
    EXPECT_NEAR(angle, std::fabs(expected), 1e-9) << c.d_col << "," << c.d_row;
    const math::Vec3d want = HandAxisDirection(film, c.axis) * (expected < 0 ? -1.0 : 1.0);
    EXPECT_NEAR(axis[0], want.x, 1e-9);
    EXPECT_NEAR(axis[1], want.y, 1e-9);
    EXPECT_NEAR(axis[2], want.z, 1e-9);
  }
  // A vertical drag about the beam does nothing.
  const auto [still, unused] = TurnBetween(u, DragTurn(u, film, 0.0, 30.0, true));
  EXPECT_NEAR(still, 0.0, 1e-12);
}

TEST(DragTurn, CarriesTheMiddleSpotOfABackFilmWithThePointer) {
  const Detector film(detector_spots::Camera(DetectorPlacement::kBack, 40.0, 500.0, 500.0, 0.0, 0.0,
                                             0.0, 0.1, 1000, 0.0));
  // A plane normal a little off the beam, so that its spot lies near the middle.
  const math::Vec3d crystal_normal = math::Normalised(math::Vec3d{1.0, 0.05, -0.03});
  const math::Mat3d u = math::Mat3d::Identity();
  const auto spot = [&](const math::Mat3d& m) {
    const math::Vec3d n = m * crystal_normal;
    return *film.NormalToPixel({n[0], n[1], n[2]});
  };
  const PixelPosition before = spot(u);
  const PixelPosition right = spot(DragTurn(u, film, 10.0, 0.0, false));
  const PixelPosition down = spot(DragTurn(u, film, 0.0, 10.0, false));
  EXPECT_GT(right.col - before.col, 5.0);
  EXPECT_NEAR(right.row, before.row, 2.0);
  EXPECT_GT(down.row - before.row, 5.0);
  EXPECT_NEAR(down.col, before.col, 2.0);
}

}  // namespace
