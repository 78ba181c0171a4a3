// The rotations of a crystal's lattice symmetry, under which two orientations are one.
#pragma once

#include <array>
#include <vector>

#include "crystal/crystal.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// The proper rotations of the Laue group of the crystal system (its holohedry: m-3m, 4/mmm,
// mmm, 2/m with b unique, 6/mmm, -3m on rhombohedral axes, -1), less those that the centring
// breaks (on hexagonal axes the rhombohedral lattice keeps only -3m). Spot positions carry no
// other symmetry, so orientations that differ by one of these rotations index the same spots.
struct LaueGroup {
  std::vector<std::array<std::array<int, 3>, 3>> on_indices;  // acting on (h, k, l)
  std::vector<math::Mat3d> rotations;  // the same in the crystal's Cartesian frame; identity first
};
LaueGroup CrystalLaueGroup(const CrystalDefinition& crystal);

// The smallest angle (degrees) of a rotation that carries orientation u1 onto an orientation
// equivalent to u2 (both from the crystal's Cartesian frame into the laboratory).
double MisorientationDegrees(const math::Mat3d& u1, const math::Mat3d& u2, const LaueGroup& group);

// The one of the orientations u R (R in the group) that the indexing reports, so that the same
// spots are always labelled alike: the one that turns the beam axis (+x, towards the film) into
// the crystal direction nearest to the general direction of the plane 3 2 1, with the
// laboratory's y axis nearest to that of 1 3 2 to part the ties of a beam along a symmetry axis.
// The spots near the centre of the film then carry positive indices (1 1 1, not -1 -1 -1).
math::Mat3d PreferredEquivalent(const math::Mat3d& u, const LaueGroup& group,
                                const CrystalDefinition& crystal);

}  // namespace backlaue
