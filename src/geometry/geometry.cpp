// Crystal metric, rotations, reflection of the beam and projection onto the pattern window.
#include "geometry/geometry.h"

#include <cmath>

#include "core/pattern_window.h"
#include "crystal/cell_metric.h"

namespace {
// Thresholds below which a component counts as zero.
constexpr double kTinyAngle = 1e-9;
// The right angle of the axis rotation, as the single-precision constant it has always been.
constexpr double kRightAngle = kSinglePrecisionRightAngle;

struct D3 {
  double x, y, z;
};

D3 AboutZ(D3 v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}
D3 AboutY(D3 v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}
D3 AboutX(D3 v, double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

Vec3 ToVec3(D3 v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
}  // namespace

void RotateVector(const Vec3& angles, Vec3& v) {
  D3 r{v[0], v[1], v[2]};
  r = AboutZ(r, angles[0] / kRadToDeg);
  r = AboutY(r, angles[1] / kRadToDeg);
  r = AboutX(r, angles[2] / kRadToDeg);
  v = ToVec3(r);
}

void IndicesToCartesian(const Vec3& lengths, const Vec3& angles, Vec3& indices_to_cartesian) {
  Vec3& v = indices_to_cartesian;
  const auto xyz = CartesianOfIndices(MakeCellMetric(lengths, angles), v[0], v[1], v[2]);
  v = ToVec3({xyz[0], xyz[1], xyz[2]});
}

void CartesianToIndices(Vec3& cartesian_to_indices, const Vec3& lengths, const Vec3& angles) {
  Vec3& v = cartesian_to_indices;
  const auto hkl = IndicesOfCartesian(MakeCellMetric(lengths, angles), v[0], v[1], v[2]);
  v = ToVec3({hkl[0], hkl[1], hkl[2]});
}

AxisTurn AxisAngles(const Vec3& axis) {
  AxisTurn turn;
  if (std::fabs(axis[0]) < kTinyAngle && std::fabs(axis[1]) < kTinyAngle) {
    turn.elevation = axis[2] > 0.0f ? kRightAngle : (axis[2] < 0.0f ? -kRightAngle : 0.0);
    return turn;
  }
  const double x = axis[0], y = axis[1], z = axis[2];
  if (std::fabs(x) < kTinyAngle) {
    turn.azimuth = y > 0.0 ? -kRightAngle : kRightAngle;
  } else {
    turn.azimuth = std::atan(y / x);
    turn.azimuth = x < 0.0 ? kPi - turn.azimuth : -turn.azimuth;
  }
  turn.elevation = std::atan(z / std::sqrt(x * x + y * y));
  return turn;
}

void VectorToAngles(const Vec3& v, Vec3& angles) {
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
  angles[0] = static_cast<float>(a1);
  angles[1] = static_cast<float>(a2);
}

void RotateAboutAxis(Vec3& v, const Vec3& axis, float angle) {
  const AxisTurn turn = AxisAngles(axis);
  const double phi = turn.azimuth, psi = turn.elevation;
  // Carry the axis onto +x, turn about x, carry it back.
  D3 r{v[0], v[1], v[2]};
  r = AboutZ(r, phi);
  r = AboutY(r, psi);
  r = AboutX(r, angle);
  r = AboutY(r, -psi);
  r = AboutZ(r, -phi);
  v = ToVec3(r);
}

void InvertMatrix3(Mat3& m) {
  const double m11 = m[0][0], m12 = m[0][1], m13 = m[0][2];
  const double m21 = m[1][0], m22 = m[1][1], m23 = m[1][2];
  const double m31 = m[2][0], m32 = m[2][1], m33 = m[2][2];
  const double det = m11 * m22 * m33 + m21 * m32 * m13 + m12 * m23 * m31 - m13 * m22 * m31 -
                     m11 * m32 * m23 - m33 * m21 * m12;
  const auto put = [&](int r, int c, double cofactor) { m[r][c] = static_cast<float>(cofactor / det); };
  put(0, 0, m22 * m33 - m23 * m32);
  put(0, 1, m13 * m32 - m12 * m33);
  put(0, 2, m12 * m23 - m13 * m22);
  put(1, 0, m23 * m31 - m21 * m33);
  put(1, 1, m11 * m33 - m13 * m31);
  put(1, 2, m13 * m21 - m11 * m23);
  put(2, 0, m21 * m32 - m22 * m31);
  put(2, 1, m12 * m31 - m11 * m32);
  put(2, 2, m11 * m22 - m12 * m21);
}

void DiffractedDirection(Vec3& v) {
  const double nx = v[0], ny = v[1], nz = v[2];
  if (nx < 0.0 || std::fabs(nx) < kTinyNormal) {
    v = {0.0f, -1.0f, 0.0f};  // the plane faces away from the film
    return;
  }
  if (std::fabs(nz) < kTinyNormal && std::fabs(ny) < kTinyNormal) {
    v = {1.0f, 0.0f, 0.0f};  // straight back along the beam
    return;
  }
  // Mirror image of the incident direction k0 = (-1, 0, 0) in the plane:
  // r = k0 - 2 (k0 . n) n / |n|^2. This is the solution of the coplanarity system
  // n . r = nx with r, n and the beam axis in one plane, written in closed form so that a
  // nearly vanishing ny or nz does not cost any precision.
  const double n2 = nx * nx + ny * ny + nz * nz;
  v = ToVec3({-1.0 + 2.0 * nx * nx / n2, 2.0 * nx * ny / n2, 2.0 * nx * nz / n2});
}

void ProjectToPattern(const Vec3& ray, Pixel2& pixel, float distance) {
  const double rx = ray[0];
  if (std::fabs(rx) < kTinyNormal || rx < 0.0) {
    pixel[0] = 0.0f;
    return;
  }
  const double px = (ray[1] * static_cast<double>(distance) / rx) * (-kPixelsPerCm) + 540.0;
  const double py = 180.0 - (ray[2] * static_cast<double>(distance) / rx) * kPixelsPerCm;
  pixel[1] = static_cast<float>(py);
  if (!(px <= kWindowRight && px >= kWindowLeft && py <= kWindowBottom && py >= kWindowTop)) {
    pixel[0] = 0.0f;
    return;
  }
  pixel[0] = static_cast<float>(px);
}

// Interplanar spacings from the reciprocal metric (International Tables for Crystallography,
// Vol. B, ch. 1.1). Index products are formed in integers.

float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const Vec3& lengths) {
  const double a = lengths[0], b = lengths[1], c = lengths[2];
  const double t = (h * h) / (a * a) + (k * k) / (b * b) + (l * l) / (c * c);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingHexagonal(int16_t, int16_t h, int16_t k, int16_t l, const Vec3& lengths) {
  const double a = lengths[0], c = lengths[2];
  const double t = (h * h + h * k + k * k) / (a * a) * 4.0 / 3.0 + (l * l) / (c * c);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& angles) {
  const double a = lengths[0], b = lengths[1], c = lengths[2];
  const double bt = angles[1] * kDegToRad;
  const double sb = std::sin(bt), cb = std::cos(bt);
  double t = 2.0 * (h * l) * cb / (a * c);
  t = (l * l) / (c * c) - t;
  t = (k * k) * sb * sb / (b * b) + t;
  t = ((h * h) / (a * a) + t) / (sb * sb);
  return static_cast<float>(std::sqrt(1.0 / t));
}

float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& angles) {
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
