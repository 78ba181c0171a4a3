// Angles between vectors as the search uses them.
#include "identify/search_angles.h"

#include <cmath>

namespace backlaue {

double CosineBetween(const math::Vec3f& u, const math::Vec3f& v) {
  return Dot(u, v) / (Norm(u) * Norm(v));
}

double AngleFromCosine(double c) {
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  if (c == 0.0) return kPi / 2.0;
  const double angle = std::atan(std::sqrt(1.0 - c * c) / c);
  return angle < 0.0 ? angle + kPi : angle;
}

}  // namespace backlaue
