// Rotations and the index conversion with their sines and cosines worked out once.
#include "identify/fast/prepared_turns.h"

#include <cmath>

#include "geometry/geometry.h"

namespace backlaue {

namespace {
// The turns of the search are mostly about one axis; a zero angle (+0, as the callers write it)
// has the cosine and sine 1 and 0 exactly, and so needs no call.
TurnStage Stage(double w) {
  if (w == 0.0 && !std::signbit(w)) return {1.0, 0.0};
  return {std::cos(w), std::sin(w)};
}
}  // namespace

PreparedRotation PrepareRotation(const math::Vec3f& turn_angles) {
  return {Stage(turn_angles[0] / kRadToDeg), Stage(turn_angles[1] / kRadToDeg),
          Stage(turn_angles[2] / kRadToDeg)};
}

PreparedAxis PrepareAxis(const math::Vec3f& axis) {
  const AzimuthElevation turn = AxisAngles(axis);
  return {Stage(turn.azimuth), Stage(turn.elevation), Stage(-turn.elevation), Stage(-turn.azimuth)};
}

PreparedAxis PrepareAxisOnto(const math::Vec3f& axis) {
  const AzimuthElevation turn = AxisAngles(axis);
  return {Stage(turn.azimuth), Stage(turn.elevation), {}, {}};
}

TurnStage PrepareTwist(float angle) { return Stage(angle); }

}  // namespace backlaue
