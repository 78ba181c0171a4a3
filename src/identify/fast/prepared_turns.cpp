// Rotations and the index conversion with their sines and cosines worked out once.
#include "identify/fast/prepared_turns.h"

#include <cmath>

#include "geometry/geometry.h"

namespace {
constexpr double kTiny = 1e-9;
constexpr double kRightAngle = static_cast<double>(1.5707963705f);
constexpr double kPi = 3.14159265358979323846;

// The turns of the search are mostly about one axis; a zero angle (+0, as the callers write it)
// has the cosine and sine 1 and 0 exactly, and so needs no call.
TurnStage Stage(double w) {
  if (w == 0.0 && !std::signbit(w)) return {1.0, 0.0};
  return {std::cos(w), std::sin(w)};
}
}  // namespace

PreparedRotation PrepareRotation(const Vec3& angles) {
  return {Stage(angles[0] / kRadToDeg), Stage(angles[1] / kRadToDeg), Stage(angles[2] / kRadToDeg)};
}

namespace {
// Azimuth and elevation that carry the axis onto +x, as RotateAboutAxis finds them.
void AxisAngles(const Vec3& axis, double& phi, double& psi) {
  phi = 0.0;
  psi = 0.0;
  if (std::fabs(axis[0]) < kTiny && std::fabs(axis[1]) < kTiny) {
    psi = axis[2] > 0.0f ? kRightAngle : (axis[2] < 0.0f ? -kRightAngle : 0.0);
  } else {
    const double x = axis[0], y = axis[1], z = axis[2];
    if (std::fabs(x) < kTiny) {
      phi = y > 0.0 ? -kRightAngle : kRightAngle;
    } else {
      phi = std::atan(y / x);
      phi = x < 0.0 ? kPi - phi : -phi;
    }
    psi = std::atan(z / std::sqrt(x * x + y * y));
  }
}
}  // namespace

PreparedAxis PrepareAxis(const Vec3& axis) {
  double phi = 0.0, psi = 0.0;
  AxisAngles(axis, phi, psi);
  return {Stage(phi), Stage(psi), Stage(-psi), Stage(-phi)};
}

PreparedAxis PrepareAxisOnto(const Vec3& axis) {
  double phi = 0.0, psi = 0.0;
  AxisAngles(axis, phi, psi);
  return {Stage(phi), Stage(psi), {}, {}};
}

TurnStage PrepareTwist(float angle) { return Stage(angle); }

PreparedMetric PrepareMetric(const Vec3& lengths, const Vec3& angles) {
  PreparedMetric m;
  m.a = lengths[0];
  m.b = lengths[1];
  m.c = lengths[2];
  const double g = angles[0] * kDegToRad;
  const double bt = angles[1] * kDegToRad;
  const double al = angles[2] * kDegToRad;
  m.s1 = std::sin(g);
  m.c1 = std::cos(g);
  const double s2 = std::sin(bt);
  m.c2 = std::cos(bt);
  const double c3 = std::cos(al);
  m.p = (c3 - m.c2 * m.c1) / m.s1;
  const double q2 = s2 * s2 - m.p * m.p;
  m.q = std::sqrt(q2 > 0.0 ? q2 : 0.0);
  return m;
}
