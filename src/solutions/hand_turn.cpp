// Turning an orientation by hand.
#include "solutions/hand_turn.h"

#include "core/angles.h"

namespace backlaue {

// Turns an orientation by left-multiplying a rotation about a laboratory axis, so the crystal
// turns about directions fixed in the laboratory. A drag takes its axes from the detector, while
// the beam stays laboratory x.
math::Vec3d HandAxisDirection(const Detector& detector, HandAxis axis) {
  switch (axis) {
    case HandAxis::kFilmVertical:
      return detector.YAxis();
    case HandAxis::kFilmHorizontal:
      return detector.XAxis();
    case HandAxis::kBeam:
      break;
  }
  return {1.0, 0.0, 0.0};
}

math::Mat3d TurnedAbout(const math::Mat3d& u, const math::Vec3d& axis, double degrees) {
  return math::Mat3d::Rotation({axis.x, axis.y, axis.z}, degrees * kDegToRad) * u;
}

math::Mat3d DragTurn(const math::Mat3d& u, const Detector& detector, double d_col, double d_row,
                     bool about_beam) {
  if (about_beam)
    return TurnedAbout(u, HandAxisDirection(detector, HandAxis::kBeam),
                       d_col * kHandTurnDegPerPixel);
  // Rotations do not commute: the vertical-axis turn comes first, and the second axis is not
  // carried along by it. A drag of (20, 10) turns by -1 and then -0.5 degrees.
  const math::Mat3d across = TurnedAbout(u, HandAxisDirection(detector, HandAxis::kFilmVertical),
                                         -d_col * kHandTurnDegPerPixel);
  return TurnedAbout(across, HandAxisDirection(detector, HandAxis::kFilmHorizontal),
                     -d_row * kHandTurnDegPerPixel);
}

}  // namespace backlaue
