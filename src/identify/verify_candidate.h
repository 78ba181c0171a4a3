// Confirmation of a candidate orientation by the measured spots after the first.
#pragma once

#include <array>

#include "crystal/crystal.h"
#include "identify/fast/prepared_turns.h"
#include "identify/search_types.h"

namespace backlaue {

// Spot 2 turned back counts as on its plane, or as opposite to it, when the cosine between them
// is within this of 1 or -1 (shared with the proofs of identify/fast, which must reject no less).
inline constexpr double kSpot2Parallel = 1e-4;

// Turns every measured normal from spot 2 on back into the crystal's axes with the inverse of the
// orientation (alpha, beta, phi in degrees; omega in radians about the axis A, the turned spot-1
// plane vector). Spot 2 must lie on the spot-2 plane p2c (the untouched Cartesian vector) within
// three times the angular tolerance; spots 3 to n must index to integer planes that no earlier
// spot of the row has. Accepted: the row's code slots 3 to n hold those planes. A rejection may
// leave some of those slots written.
bool VerifyCandidate(float alpha, float beta, float phi, float omega, const math::Vec3f& axis,
                     const math::Vec3f& p2c, const MeasuredSpots& spots,
                     const SearchSettings& settings, const CrystalDefinition& crystal,
                     Solution& row);

// The inverse turns of one first plane, prepared once for all its pairs: RotateAboutAxis about A,
// then RotateVector by (-phi, 0, 0), (0, -beta, 0), (phi, 0, 0), (-alpha, 0, 0).
struct PreparedInverse {
  PreparedAxis axis;
  std::array<PreparedRotation, 4> undo;
};
PreparedInverse PrepareInverse(float alpha, float beta, float phi, const math::Vec3f& axis);

// VerifyCandidate with the turns prepared; `untwist` is the twist by -omega.
bool VerifyPreparedCandidate(const PreparedInverse& inverse, const TurnStage& untwist,
                             const math::Vec3f& p2c, const MeasuredSpots& spots,
                             const SearchSettings& settings, const CellMetric& metric,
                             BravaisLattice lattice, Solution& row);

}  // namespace backlaue
