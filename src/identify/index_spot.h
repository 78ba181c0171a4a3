// Integer Miller indices for the fractional indices of a measured spot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "crystal/crystal.h"

using MillerTriple = std::array<int16_t, 3>;

// Normalises the fractional indices so that the smallest significant one is +-1, looks for a
// multiplier 1 to 8 that brings all three within the index tolerance of integers, and applies the
// index bounds and the centring. Attempt 0 may first shrink two small components. nullopt: refused.
std::optional<MillerTriple> IndexSpot(const Vec3& fractional, int attempt, int max_index,
                                      float index_tolerance, int16_t lattice);

// The last steps of IndexSpot for the integers (H, K, L) of the multiplier search: the zero triple,
// the index bounds and the centring (a forbidden direction is doubled, or tripled on the
// rhombohedral lattice). nullopt: refused.
std::optional<MillerTriple> FinishIndices(MillerTriple t, int max_index, int16_t lattice);
