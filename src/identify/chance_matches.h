// How many spots chance alone indexes under an orientation, and whether a score rises above it.
#pragma once

#include <span>

#include "identify/orientation_matrix.h"
#include "identify/plane_directions.h"

namespace backlaue {

// The share of the spots that chance alone brings within the window of a plane under the
// orientation u: the spots are turned off it by rotations of a few degrees (about fixed axes,
// so that the estimate is the same at every run) and matched again. A turn that large breaks
// every true match, while the spots stay over the same part of the crystal's directions, whose
// planes are denser in some parts than in others (zones, high indices): the search picks out
// dense parts, so a share of the whole sphere would understate chance.
double ChanceShare(const math::Mat3d& u, std::span<const math::Vec3d> normals,
                   const PlaneDirections& planes, const AngleWindow& window);

// log10 of the probability that `matched` or more of `spots` spots are indexed when each one is
// indexed with probability `share` on its own (the tail of the binomial distribution); 0 when
// `matched` is not above the expected count.
double Log10ChanceOfAtLeast(int matched, int spots, double share);

// What chance alone would do against what an orientation did.
struct ChanceTest {
  double expected = 0.0;      // spots that chance alone indexes: share times spots
  double log10_chance = 0.0;  // of indexing as many spots as tightly by chance
  bool significant = false;
};

// `angles_degrees` holds the angle of each indexed spot to its plane, `rms_degrees` their RMS;
// `spots` counts every spot, indexed or not.
ChanceTest TestAgainstChance(double share, int spots, std::span<const double> angles_degrees,
                             double rms_degrees, double tolerance_degrees);

}  // namespace backlaue
