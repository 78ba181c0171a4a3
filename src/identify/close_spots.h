// Spots listed twice: those whose normals lie within the angular tolerance of a stronger one.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "identify/orientation_matrix.h"

namespace backlaue {

// For each spot, the spot it is merged into: itself, or the first spot of `order` (strongest
// first) before it whose unit normal lies within `tolerance_degrees` of its own. Spots not in
// `order` stay themselves. One reflection read twice would otherwise take a plane from itself
// (one spot per plane) and crowd the strongest spots of the pair search.
std::vector<size_t> MergeCloseSpots(std::span<const math::Vec3d> normals,
                                    std::span<const size_t> order, double tolerance_degrees);

}  // namespace backlaue
