// The azimuth and elevation of a direction, in the two forms the search and the rotations take.
#pragma once

#include <cmath>
#include <optional>

#include "core/angles.h"
#include "core/vec3.h"

namespace backlaue {

enum class AzimuthForm {
  // The azimuth of the vector in (0, 2 pi] (2 pi along z) and its elevation in [-pi/2, pi/2], as
  // the search turns its first plane.
  kOfPlane,
  // The turns that carry the vector onto +x, Rz by the azimuth then Ry by the elevation; along z
  // the azimuth is 0 and the right angles are the single-precision ones the rotations have always
  // used.
  kTurnOntoX,
};

struct AzimuthElevation {
  double azimuth = 0.0;
  double elevation = 0.0;
};

// Radians; nullopt for the zero vector, which has no direction. A component below 1e-9 counts as
// zero for the azimuth.
inline std::optional<AzimuthElevation> DirectionAngles(const math::Vec3d& v, AzimuthForm form) {
  constexpr double kTiny = 1e-9;
  const double x = v.x, y = v.y, z = v.z;
  if (x == 0.0 && y == 0.0 && z == 0.0) return std::nullopt;
  const bool onto_x = form == AzimuthForm::kTurnOntoX;
  const double right_angle = onto_x ? kSinglePrecisionRightAngle : kPi / 2.0;
  AzimuthElevation a;
  if (std::fabs(x) < kTiny && std::fabs(y) < kTiny) {
    a.azimuth = onto_x ? 0.0 : 2.0 * kPi;
    a.elevation = z > 0.0 ? right_angle : (z < 0.0 ? -right_angle : 0.0);
    return a;
  }
  if (std::fabs(x) < kTiny) {
    if (onto_x) {
      a.azimuth = y > 0.0 ? -right_angle : right_angle;
    } else {
      a.azimuth = y < 0.0 ? 1.5 * kPi : kPi / 2.0;
    }
  } else {
    const double t = std::atan(y / x);
    if (onto_x) {
      a.azimuth = x < 0.0 ? kPi - t : -t;
    } else {
      a.azimuth = x < 0.0 ? t + kPi : (t < 0.0 ? t + 2.0 * kPi : t);
    }
  }
  a.elevation = std::atan(z / std::sqrt(x * x + y * y));
  return a;
}

}  // namespace backlaue
