// Crystal metric, rotations, reflection of the beam and projection onto the pattern window.
#include "geometry/geometry.h"

#include <cmath>

#include "core/pattern_window.h"
#include "crystal/cell_metric.h"

namespace backlaue {

namespace {
// Thresholds below which a component counts as zero.
constexpr double kTinyAngle = 1e-9;

math::Vec3d AboutZ(math::Vec3d v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}
math::Vec3d AboutY(math::Vec3d v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}
math::Vec3d AboutX(math::Vec3d v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

}  // namespace

math::Vec3f RotateVector(const math::Vec3f& angles, const math::Vec3f& v) {
  math::Vec3d r = math::VectorCast<double>(v);
  r = AboutZ(r, angles[0] / kRadToDeg);
  r = AboutY(r, angles[1] / kRadToDeg);
  r = AboutX(r, angles[2] / kRadToDeg);
  return math::VectorCast<float>(r);
}

math::Vec3f FourTurns(float alpha, float beta, float phi, math::Vec3f v) {
  v = RotateVector({alpha, 0.0f, 0.0f}, v);
  v = RotateVector({-phi, 0.0f, 0.0f}, v);
  v = RotateVector({0.0f, beta, 0.0f}, v);
  return RotateVector({phi, 0.0f, 0.0f}, v);
}

math::Vec3f IndicesToCartesian(const math::Vec3f& lengths, const math::Vec3f& angles,
                               const math::Vec3f& v) {
  const auto xyz = CartesianOfIndices(MakeCellMetric(lengths, angles), v[0], v[1], v[2]);
  return math::VectorCast<float>(xyz);
}

math::Vec3f CartesianToIndices(const math::Vec3f& v, const math::Vec3f& lengths,
                               const math::Vec3f& angles) {
  const auto hkl = IndicesOfCartesian(MakeCellMetric(lengths, angles), v[0], v[1], v[2]);
  return math::VectorCast<float>(hkl);
}

AzimuthElevation AxisAngles(const math::Vec3f& axis) {
  // The zero axis has always turned about x.
  return DirectionAngles(math::VectorCast<double>(axis), AzimuthForm::kTurnOntoX)
      .value_or(AzimuthElevation{});
}

math::Vec3f VectorToAngles(const math::Vec3f& v) {
  const double vx = v[0], vy = v[1], vz = v[2];
  double a1 = 0.0;
  if (std::fabs(vx) < kTinyAngle) {
    a1 = vy > 0.0 ? -90.0 : (vy < 0.0 ? 90.0 : 0.0);
  } else {
    a1 = std::atan(vy / vx) * kRadToDeg;
    a1 = vx < 0.0 ? 180.0 - a1 : -a1;
  }
  const double rho = std::sqrt(vx * vx + vy * vy);
  double a2 = 0.0;
  if (std::fabs(rho) < kTinyAngle) {
    a2 = vz > 0.0 ? 90.0 : (vz < 0.0 ? -90.0 : 0.0);
  } else {
    a2 = std::atan(vz / rho) * kRadToDeg;
  }
  return {static_cast<float>(a1), static_cast<float>(a2), 0.0f};
}

math::Vec3f RotateAboutAxis(const math::Vec3f& v, const math::Vec3f& axis, float angle) {
  const AzimuthElevation turn = AxisAngles(axis);
  const double phi = turn.azimuth, psi = turn.elevation;
  // Carry the axis onto +x, turn about x, carry it back.
  math::Vec3d r = math::VectorCast<double>(v);
  r = AboutZ(r, phi);
  r = AboutY(r, psi);
  r = AboutX(r, angle);
  r = AboutY(r, -psi);
  r = AboutZ(r, -phi);
  return math::VectorCast<float>(r);
}

math::Vec3f DiffractedDirection(const math::Vec3f& v) {
  const double nx = v[0], ny = v[1], nz = v[2];
  // A plane that faces away from the film; one whose normal is the beam reflects straight back.
  if (nx < 0.0 || std::fabs(nx) < kTinyNormal) return {0.0f, -1.0f, 0.0f};
  if (std::fabs(nz) < kTinyNormal && std::fabs(ny) < kTinyNormal) return {1.0f, 0.0f, 0.0f};
  // Mirror image of the incident direction k0 = (-1, 0, 0) in the plane:
  // r = k0 - 2 (k0 . n) n / |n|^2. This is the solution of the coplanarity system
  // n . r = nx with r, n and the beam axis in one plane, written in closed form so that a
  // nearly vanishing ny or nz does not cost any precision.
  const double n2 = nx * nx + ny * ny + nz * nz;
  return math::VectorCast<float>(
      math::Vec3d{-1.0 + 2.0 * nx * nx / n2, 2.0 * nx * ny / n2, 2.0 * nx * nz / n2});
}

Pixel2 ProjectToPattern(const math::Vec3f& ray, float distance) {
  const double rx = ray[0];
  if (std::fabs(rx) < kTinyNormal || rx < 0.0) return {0.0f, 0.0f};
  const double px = (ray[1] * static_cast<double>(distance) / rx) * (-kPixelsPerCm) + 540.0;
  const double py = 180.0 - (ray[2] * static_cast<double>(distance) / rx) * kPixelsPerCm;
  if (!(px <= kWindowRight && px >= kWindowLeft && py <= kWindowBottom && py >= kWindowTop)) {
    return {0.0f, static_cast<float>(py)};
  }
  return {static_cast<float>(px), static_cast<float>(py)};
}

// Interplanar spacings from the reciprocal metric (International Tables for Crystallography,
// Vol. B, ch. 1.1). Index products are formed in integers.

float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths) {
  const double a = lengths[0], b = lengths[1], c = lengths[2];
  const double t = (h * h) / (a * a) + (k * k) / (b * b) + (l * l) / (c * c);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingHexagonal(BravaisLattice, int16_t h, int16_t k, int16_t l,
                       const math::Vec3f& lengths) {
  const double a = lengths[0], c = lengths[2];
  const double t = (h * h + h * k + k * k) / (a * a) * 4.0 / 3.0 + (l * l) / (c * c);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths,
                        const math::Vec3f& angles) {
  const double a = lengths[0], b = lengths[1], c = lengths[2];
  const double bt = angles[1] * kDegToRad;
  const double sb = std::sin(bt), cb = std::cos(bt);
  double t = 2.0 * (h * l) * cb / (a * c);
  t = (l * l) / (c * c) - t;
  t = (k * k) * sb * sb / (b * b) + t;
  t = ((h * h) / (a * a) + t) / (sb * sb);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths,
                       const math::Vec3f& angles) {
  const double a = lengths[0], b = lengths[1], c = lengths[2];
  const double al = angles[2] * kDegToRad, bt = angles[1] * kDegToRad, g = angles[0] * kDegToRad;
  const double ca = std::cos(al), cb = std::cos(bt), cg = std::cos(g);
  const double sa = std::sin(al), sb = std::sin(bt), sg = std::sin(g);
  const double tt = 2.0 * ca * cb * cg + 1.0 - ca * ca - cb * cb - cg * cg;
  const double v2 = a * a * b * b * c * c * tt;
  const double s11 = b * b * c * c * sa * sa;
  const double s22 = a * a * c * c * sb * sb;
  const double s33 = a * a * b * b * sg * sg;
  const double s12 = a * b * c * c * (ca * cb - cg);
  const double s23 = a * a * b * c * (cb * cg - ca);
  const double s13 = a * b * b * c * (ca * cg - cb);
  const double t = ((h * h) * s11 + (k * k) * s22 + (l * l) * s33 + 2.0 * (h * k) * s12 +
                    2.0 * (k * l) * s23 + 2.0 * (h * l) * s13) /
                   v2;
  return static_cast<float>(std::sqrt(1.0 / t));
}

}  // namespace backlaue
