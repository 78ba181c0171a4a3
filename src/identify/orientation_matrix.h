// Double-precision rotation matrices of orientations, and the matrix of a solution.
#pragma once

#include "core/vec3.h"
#include "crystal/crystal.h"
#include "identify/search_types.h"

namespace backlaue {

// Older names of the kit's double vector and matrix.
using Vector3d = math::Vec3d;
using Matrix3d = math::Mat3d;

// The right-handed rotation about the direction of `vector` by its length in radians.
Matrix3d RotationOfVector(const Vector3d& vector);
// The angle of a rotation matrix, radians in [0, pi].
double RotationAngle(const Matrix3d& q);
// The nearest rotation to a matrix close to one (a few steps of the polar iteration).
Matrix3d NearestRotation(const Matrix3d& m);

// The matrix of a linear map of single-precision vectors: column j is the image of the j-th unit
// vector.
template <typename Map>
Matrix3d MatrixOfMap(const Map& map) {
  Matrix3d m{};
  for (size_t j = 0; j < 3; ++j) {
    Vec3 e{};
    e[j] = 1.0f;
    const Vec3 column = map(e);
    for (size_t i = 0; i < 3; ++i) m[i][j] = column[i];
  }
  return m;
}

// The linear map of IndicesToCartesian: column j is the Cartesian vector of the j-th unit index.
Matrix3d CellMatrix(const CrystalDefinition& crystal);
// The orientation U of a search solution, from the crystal's Cartesian frame into the laboratory:
// its four turns, then its twist about the turned spot-1 plane.
Matrix3d SolutionMatrix(const Solution& solution, const CrystalDefinition& crystal);

// The unit plane normal of a back-reflection spot at film point (x, y) cm, the beam piercing the
// film at (0, 0) at `distance` cm: the bisector of the ray (1, -x/D, y/D) and the +x axis.
Vector3d SpotNormal(double x_cm, double y_cm, double distance);

}  // namespace backlaue
