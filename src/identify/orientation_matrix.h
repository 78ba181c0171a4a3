// Double-precision rotation matrices of orientations, and the matrix of a solution.
#pragma once

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "identify/search_types.h"

namespace backlaue {

// Older names of the kit's double vector and matrix.

// The right-handed rotation about the direction of `vector` by its length in radians.
math::Mat3d RotationOfVector(const math::Vec3d& vector);
// The angle of a rotation matrix, radians in [0, pi].
double RotationAngle(const math::Mat3d& q);
// The nearest rotation to a matrix close to one (a few steps of the polar iteration).
math::Mat3d NearestRotation(const math::Mat3d& m);

// The matrix of a linear map of single-precision vectors: column j is the image of the j-th unit
// vector.
template <typename Map>
math::Mat3d MatrixOfMap(const Map& map) {
  math::Mat3d m{};
  for (size_t j = 0; j < 3; ++j) {
    math::Vec3f e{};
    e[j] = 1.0f;
    const math::Vec3f column = map(e);
    for (size_t i = 0; i < 3; ++i) m[i][j] = column[i];
  }
  return m;
}

// The linear map of IndicesToCartesian: column j is the Cartesian vector of the j-th unit index.
math::Mat3d CellMatrix(const CrystalDefinition& crystal);
// The orientation U of a search solution, from the crystal's Cartesian frame into the laboratory:
// its four turns, then its twist about the turned spot-1 plane.
math::Mat3d SolutionMatrix(const Solution& solution, const CrystalDefinition& crystal);

// The unit plane normal of a back-reflection spot at film point (x, y) cm, the beam piercing the
// film at (0, 0) at `distance` cm: the bisector of the ray (1, -x/D, y/D) and the +x axis.
math::Vec3d SpotNormal(double x_cm, double y_cm, double distance);

}  // namespace backlaue
