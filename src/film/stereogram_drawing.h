// The stereographic projection of an oriented crystal as a drawing: the circle, a Wulff net, the
// poles of the planes labelled with their indices, and the normals of measured spots as dots.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "core/vec3.h"
#include "solutions/stereogram.h"

namespace backlaue {

struct StereogramPicture {
  std::vector<StereoPole> poles;      // as StereographicPoles gives them
  std::vector<math::Vec3d> measured;  // unit plane normals of measured spots, laboratory frame
  bool wulff_net = false;
  // Poles whose |h| + |k| + |l| is at most this are labelled (on the source side only).
  int label_index_sum = 3;
  double label_size = 0.0;  // of the labels' font, in the frame's units; 0: a 45th of its side
};

// Where the projection puts a unit normal on the unit circle: x = -n_y / (1 + |n_x|),
// y = n_z / (1 + |n_x|), as the poles have it.
struct StereoPoint {
  double x = 0.0, y = 0.0;
};
StereoPoint ProjectNormal(const math::Vec3d& n);

// The user-space point of a projected point when the projection's circle fills the square of
// side `size` whose top-left corner is (left, top): x to the right, y up.
struct StereogramFrame {
  double left = 0.0, top = 0.0, size = 0.0;
  double X(double x) const { return left + size * 0.5 * (1.0 + 0.95 * x); }
  double Y(double y) const { return top + size * 0.5 * (1.0 - 0.95 * y); }
};

// Draws the projection into the square: a light background, the circle, the net's meridians and
// parallels every 10 degrees (when asked), poles facing the source as filled dots and those facing
// away as rings, measured normals as crosses. Labels are drawn in the one drawing font; fails only
// when that font cannot be loaded.
Status DrawStereogram(cairo_t* cr, const StereogramPicture& picture, const StereogramFrame& frame);

// The same into pixels of 0x00RRGGBB, rows from the top with no padding (cairo's RGB24 layout),
// width x height of them; the frame is in those pixels.
Status DrawStereogramPixels(uint32_t* pixels, int width, int height,
                            const StereogramPicture& picture, const StereogramFrame& frame);

}  // namespace backlaue
