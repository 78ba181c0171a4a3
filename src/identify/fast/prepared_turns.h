// Rotations and the index conversion with their sines and cosines worked out once.
//
// The search applies the same few turns to millions of vectors; working out the trigonometry of
// each turn once and applying only the products is what makes it fast. Each prepared operation
// repeats, operation for operation, the arithmetic of the geometry primitive it stands for
// (RotateVector, RotateAboutAxis, CartesianToIndices), so that its results are the same to the
// last bit; a unit test holds them to that.
#pragma once

#include "crystal/crystal.h"

// One elementary rotation: the cosine and sine of its angle.
struct TurnStage {
  double c = 1.0;
  double s = 0.0;
};

// RotateVector with fixed angles: Rz, then Ry, then Rx.
struct PreparedRotation {
  TurnStage z, y, x;
};

// RotateAboutAxis about a fixed axis: Rz(phi), Ry(psi), the twist about x, Ry(-psi), Rz(-phi).
struct PreparedAxis {
  TurnStage to_z, to_y, back_y, back_z;
};

// CartesianToIndices for a fixed cell.
struct PreparedMetric {
  double a = 0.0, b = 0.0, c = 0.0;
  double s1 = 0.0, c1 = 0.0, c2 = 0.0, p = 0.0, q = 0.0;
};

PreparedRotation PrepareRotation(const Vec3& angles);
PreparedAxis PrepareAxis(const Vec3& axis);
// Only the stages onto the axis (to_z, to_y), the same values as PrepareAxis gives them; the
// stages back are left as no turn.
PreparedAxis PrepareAxisOnto(const Vec3& axis);
TurnStage PrepareTwist(float angle);
PreparedMetric PrepareMetric(const Vec3& lengths, const Vec3& angles);

namespace prepared_detail {
struct D3 {
  double x, y, z;
};
inline D3 AboutZ(D3 v, const TurnStage& t) {
  return {t.c * v.x - t.s * v.y, t.s * v.x + t.c * v.y, v.z};
}
inline D3 AboutY(D3 v, const TurnStage& t) {
  return {t.c * v.x + t.s * v.z, v.y, -t.s * v.x + t.c * v.z};
}
inline D3 AboutX(D3 v, const TurnStage& t) {
  return {v.x, t.c * v.y - t.s * v.z, t.s * v.y + t.c * v.z};
}
inline Vec3 ToVec3(D3 v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
}  // namespace prepared_detail

// Same as RotateVector(angles, v) for the prepared angles.
inline void Rotate(const PreparedRotation& r, Vec3& v) {
  using namespace prepared_detail;
  D3 d{v[0], v[1], v[2]};
  d = AboutZ(d, r.z);
  d = AboutY(d, r.y);
  d = AboutX(d, r.x);
  v = ToVec3(d);
}

// Same as RotateAboutAxis(v, axis, angle) for the prepared axis and angle.
inline void RotateAbout(const PreparedAxis& a, const TurnStage& twist, Vec3& v) {
  using namespace prepared_detail;
  D3 d{v[0], v[1], v[2]};
  d = AboutZ(d, a.to_z);
  d = AboutY(d, a.to_y);
  d = AboutX(d, twist);
  d = AboutY(d, a.back_y);
  d = AboutZ(d, a.back_z);
  v = ToVec3(d);
}

// Same as CartesianToIndices(v, lengths, angles) for the prepared cell.
inline void ToIndices(const PreparedMetric& m, Vec3& v) {
  const double a = m.a, b = m.b, c = m.c;
  const double h = v[0] / (m.s1 * b * c * m.q);
  const double k = (m.c1 * c * b * h * m.q + v[1]) / (c * a * m.q);
  const double l =
      (v[2] - m.c1 * b * c * h * m.p + m.s1 * m.c2 * c * b * h + c * a * k * m.p) / (m.s1 * a * b);
  v = prepared_detail::ToVec3({h, k, l});
}
