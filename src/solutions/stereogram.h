// The stereographic projection of the plane poles of an oriented crystal, seen from the source.
#pragma once

#include <vector>

#include "crystal/crystal.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// Which half of the sphere a pole lies on: towards the source (n_x >= 0, the side the back film
// faces; a pole within 1e-6 of the circle counts as on it) or away from it.
enum class Hemisphere { kSource, kAway };

struct StereoPole {
  int h = 0, k = 0, l = 0;  // the first order the lattice reflects along the direction
  math::Vec3d normal{};     // the unit plane normal in the laboratory frame
  double x = 0.0, y = 0.0;  // on the projection plane, within the unit circle
  Hemisphere hemisphere = Hemisphere::kSource;
};

// One pole for every plane direction the lattice reflects, both a normal and its opposite, each
// labelled by the first order that reflects (the 2 0 0 of a face-centred cell stands for its
// [1 0 0] direction) and shown when that order's indices are within max_index (on hexagonal axes
// i = -(h + k) too), as the search's candidate planes have them. The pole of normal n, turned by
// `u` from the crystal's Cartesian frame into the laboratory, is projected along the beam from
// the source side: x = -n_y / (1 + |n_x|), y = n_z / (1 + |n_x|), each hemisphere from its own
// far point, so that both fill the unit circle. Sorted by |h| + |k| + |l|, then by h, k and l
// from the largest down.
std::vector<StereoPole> StereographicPoles(const CrystalDefinition& crystal, const math::Mat3d& u,
                                           int max_index);

}  // namespace backlaue
