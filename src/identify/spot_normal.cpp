// The plane normal of a measured back-reflection spot.
#include "identify/spot_normal.h"

#include <cmath>

#include "geometry/geometry.h"

namespace backlaue {

math::Vec3f SpotToNormal(float x, float y, float distance) {
  // The ray seen from the crystal; the beam travels along -x, so the reflecting plane's normal
  // halves the angle between the ray and +x (law of reflection).
  math::Vec3f t{1.0f, -x / distance, y / distance};
  const double length = std::sqrt(double{t[0]} * t[0] + double{t[1]} * t[1] + double{t[2]} * t[2]);
  const double c = 1.0 / length;
  const double half_angle = std::atan(std::sqrt(std::fmax(0.0, 1.0 - c * c)) / c) / 2.0;
  // t x (1, 0, 0): turning t about it by a positive angle moves t toward +x.
  const math::Vec3f axis{0.0f, t[2], -t[1]};
  t = RotateAboutAxis(t, axis, static_cast<float>(half_angle));
  return t;
}

}  // namespace backlaue
