// Angles between vectors and the azimuth and elevation of a plane vector, as the search uses them.
#include "identify/search_angles.h"

#include <cmath>

namespace {
constexpr double kTiny = 1e-9;
}  // namespace

double CosineBetween(const Vec3& u, const Vec3& v) { return Dot(u, v) / (Norm(u) * Norm(v)); }

double AngleFromCosine(double c) {
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  if (c == 0.0) return kPi / 2.0;
  const double angle = std::atan(std::sqrt(1.0 - c * c) / c);
  return angle < 0.0 ? angle + kPi : angle;
}

AzimuthElevation PlaneAzimuthElevation(const Vec3& v) {
  const double x = v[0], y = v[1], z = v[2];
  const double rho = std::sqrt(x * x + y * y);
  AzimuthElevation a;
  if (std::fabs(x) < kTiny && std::fabs(y) < kTiny) {
    a.azimuth = 2.0 * kPi;
    a.elevation = z > 0.0 ? kPi / 2.0 : (z < 0.0 ? -kPi / 2.0 : 0.0);
    return a;
  }
  if (std::fabs(x) < kTiny) {
    a.azimuth = y < 0.0 ? 1.5 * kPi : kPi / 2.0;
  } else {
    a.azimuth = std::atan(y / x);
    if (x < 0.0) {
      a.azimuth += kPi;
    } else if (a.azimuth < 0.0) {
      a.azimuth += 2.0 * kPi;
    }
  }
  a.elevation = std::atan(z / rho);
  return a;
}
