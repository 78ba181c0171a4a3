// The orientation of a solution: the five turns that carry a crystal vector into the laboratory.
#pragma once

#include "crystal/crystal.h"
#include "geometry/orientation.h"
#include "identify/search_types.h"

namespace backlaue {

// The solution's angles and its axis: the spot-1 plane (code slot 1) put through the four turns
// (alpha, 0, 0), (-phi, 0, 0), (0, beta, 0), (phi, 0, 0).
SolutionOrientation OrientationOfSolution(const Solution& solution,
                                          const CrystalDefinition& crystal);
// The plane (h, k, l) as a Cartesian vector put through the four turns: the twist axis of a
// solution whose spot-1 plane it is.
math::Vec3f SolutionAxis(const math::Vec3f& plane, float alpha, float beta, float phi,
                         const CrystalDefinition& crystal);
// The four turns, then the twist omega about the axis.
math::Vec3f CarryToLaboratory(const SolutionOrientation& orientation, math::Vec3f v);

}  // namespace backlaue
