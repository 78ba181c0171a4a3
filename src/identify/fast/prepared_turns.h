// Rotations and the index conversion with their sines and cosines worked out once.
//
// The search applies the same few turns to millions of vectors; working out the trigonometry of
// each turn once and applying only the products is what makes it fast. Each prepared operation
// repeats, operation for operation, the arithmetic of the geometry primitive it stands for
// (RotateVector, RotateAboutAxis, CartesianToIndices), so that its results are the same to the
// last bit; a unit test holds them to that.
#pragma once

#include "crystal/cell_metric.h"
#include "crystal/crystal.h"

namespace backlaue {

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

PreparedRotation PrepareRotation(const math::Vec3f& turn_angles);
PreparedAxis PrepareAxis(const math::Vec3f& axis);
// Only the stages onto the axis (to_z, to_y), the same values as PrepareAxis gives them; the
// stages back are left as no turn.
PreparedAxis PrepareAxisOnto(const math::Vec3f& axis);
TurnStage PrepareTwist(float angle);

namespace prepared_detail {
inline math::Vec3d AboutZ(math::Vec3d v, const TurnStage& t) {
  return {t.c * v.x - t.s * v.y, t.s * v.x + t.c * v.y, v.z};
}
inline math::Vec3d AboutY(math::Vec3d v, const TurnStage& t) {
  return {t.c * v.x + t.s * v.z, v.y, -t.s * v.x + t.c * v.z};
}
inline math::Vec3d AboutX(math::Vec3d v, const TurnStage& t) {
  return {v.x, t.c * v.y - t.s * v.z, t.s * v.y + t.c * v.z};
}
}  // namespace prepared_detail

// Same as RotateVector(turn_angles, v) for the prepared angles.
[[nodiscard]] inline math::Vec3f Rotate(const PreparedRotation& r, const math::Vec3f& v) {
  using namespace prepared_detail;
  math::Vec3d d = math::VectorCast<double>(v);
  d = AboutZ(d, r.z);
  d = AboutY(d, r.y);
  d = AboutX(d, r.x);
  return math::VectorCast<float>(d);
}

// Same as RotateAboutAxis(v, axis, angle) for the prepared axis and angle.
[[nodiscard]] inline math::Vec3f RotateAbout(const PreparedAxis& a, const TurnStage& twist,
                                             const math::Vec3f& v) {
  using namespace prepared_detail;
  math::Vec3d d = math::VectorCast<double>(v);
  d = AboutZ(d, a.to_z);
  d = AboutY(d, a.to_y);
  d = AboutX(d, twist);
  d = AboutY(d, a.back_y);
  d = AboutZ(d, a.back_z);
  return math::VectorCast<float>(d);
}

// Same as CartesianToIndices(v, lengths, angles) for the cell of the metric.
[[nodiscard]] inline math::Vec3f ToIndices(const CellMetric& m, const math::Vec3f& v) {
  const auto hkl = IndicesOfCartesian(m, v[0], v[1], v[2]);
  return math::VectorCast<float>(hkl);
}

}  // namespace backlaue
