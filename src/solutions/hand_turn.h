// Turning an orientation by hand: how a drag, the wheel or an arrow key on the film turns the
// crystal about the laboratory axes through it.
#pragma once

#include "core/vec3.h"
#include "geometry/detector.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// The axes a hand turns about, through the crystal: the film's vertical axis (its y, up the image),
// its horizontal axis (its x, to the right) and the beam (the laboratory x, towards the source).
enum class HandAxis { kFilmVertical, kFilmHorizontal, kBeam };

// Degrees of turn per pixel of a drag, per notch of the wheel, and per press of an arrow key
// (with Shift, the coarse step).
inline constexpr double kHandTurnDegPerPixel = 0.05;
inline constexpr double kHandTurnDegPerNotch = 0.5;
inline constexpr double kArrowTurnDeg = 0.1;
inline constexpr double kCoarseArrowTurnDeg = 1.0;

// The unit laboratory direction of an axis for this detector (its tilted plane's axes).
math::Vec3d HandAxisDirection(const Detector& detector, HandAxis axis);

// The orientation turned right-handedly by `degrees` about the laboratory axis: R u, where u
// carries crystal Cartesian vectors into the laboratory.
math::Mat3d TurnedAbout(const math::Mat3d& u, const math::Vec3d& axis, double degrees);

// A drag of (d_col, d_row) image pixels: a horizontal drag turns about the film's vertical axis, a
// vertical one about its horizontal axis, each by kHandTurnDegPerPixel a pixel, with the signs
// that carry the spot at the middle of a back film with the pointer (right-handed about the axis
// by -d_col steps, and by -d_row steps about the horizontal axis, on an unflipped film); with
// `about_beam`, the horizontal drag turns about the beam instead (by +d_col steps) and the vertical
// drag does nothing.
math::Mat3d DragTurn(const math::Mat3d& u, const Detector& detector, double d_col, double d_row,
                     bool about_beam);

}  // namespace backlaue
