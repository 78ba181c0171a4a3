// Integer Miller indices for the fractional indices of a measured spot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "crystal/crystal.h"

namespace backlaue {

using MillerTriple = std::array<int16_t, 3>;

// The thresholds of IndexSpot. The refusal proofs of identify/fast follow IndexSpot step by step
// and take them from here, so that a proof and the test it stands for cannot drift apart.
namespace index_spot_limits {
inline constexpr double kNegligible = 0.001;    // a component at or below this is negligible
inline constexpr double kShrinkBelow = 0.0075;  // the shrink of attempt 0 needs |h|, |k| below it
inline constexpr float kShrinkFactor = 6.5f;    // by which that shrink divides
inline constexpr float kLargestFraction = 100.0f;  // largest scaled component in the search
inline constexpr int kLargestMultiplier = 8;
}  // namespace index_spot_limits

// Normalises the fractional indices so that the smallest significant one is +-1, looks for a
// multiplier 1 to 8 that brings all three within the index tolerance of integers, and applies the
// index bounds and the centring. Attempt 0 may first shrink two small components. nullopt: refused.
std::optional<MillerTriple> IndexSpot(const math::Vec3f& fractional, int attempt, int max_index,
                                      float index_tolerance, BravaisLattice lattice);

// The last steps of IndexSpot for the integers (H, K, L) of the multiplier search: the zero triple,
// the index bounds and the centring (a forbidden direction is doubled, or tripled on the
// rhombohedral lattice). nullopt: refused.
std::optional<MillerTriple> FinishIndices(MillerTriple t, int max_index, BravaisLattice lattice);

}  // namespace backlaue
