// The rotation that best carries one set of unit directions onto another (least squares).
#pragma once

#include <optional>
#include <vector>

#include "identify/orientation_matrix.h"

namespace backlaue {

// The rotation R that minimises the sum of |to_i - R from_i|^2 over the pairs, by the unit
// quaternion of the largest eigenvalue of Horn's 4 x 4 matrix. nullopt when fewer than two pairs
// are given or they do not fix a rotation (all along one line).
std::optional<math::Mat3d> BestRotation(const std::vector<math::Vec3d>& from,
                                        const std::vector<math::Vec3d>& to);

}  // namespace backlaue
