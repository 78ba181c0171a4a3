// Double-precision vectors and rotation matrices of orientations, and the matrix of a solution.
#pragma once

#include <array>

#include "crystal/crystal.h"
#include "identify/search_types.h"

using Vector3d = std::array<double, 3>;
using Matrix3d = std::array<Vector3d, 3>;  // m[row][column]

double Dot3(const Vector3d& u, const Vector3d& v);
Vector3d Cross3(const Vector3d& u, const Vector3d& v);
double Length3(const Vector3d& v);
// v / |v|; the zero vector stays zero.
Vector3d Unit3(const Vector3d& v);
Vector3d ToVector3d(const Vec3& v);

Matrix3d Identity3();
Matrix3d Transpose3(const Matrix3d& m);
Matrix3d Multiply3(const Matrix3d& a, const Matrix3d& b);
Vector3d Multiply3(const Matrix3d& m, const Vector3d& v);
// Inverse by the adjugate; the caller guarantees a non-singular matrix.
Matrix3d Inverse3(const Matrix3d& m);

// The right-handed rotation by `angle` radians about `axis` (need not be unit; zero: identity).
Matrix3d AxisRotation(const Vector3d& axis, double angle);
// The right-handed rotation about the direction of `vector` by its length in radians.
Matrix3d RotationOfVector(const Vector3d& vector);
// The angle of a rotation matrix, radians in [0, pi].
double RotationAngle(const Matrix3d& q);
// The nearest rotation to a matrix close to one (a few steps of the polar iteration).
Matrix3d NearestRotation(const Matrix3d& m);

// The linear map of IndicesToCartesian: column j is the Cartesian vector of the j-th unit index.
Matrix3d CellMatrix(const CrystalDefinition& crystal);
// The orientation U of a search solution, from the crystal's Cartesian frame into the laboratory:
// its four turns, then its twist about the turned spot-1 plane.
Matrix3d SolutionMatrix(const Solution& solution, const CrystalDefinition& crystal);

// The unit plane normal of a back-reflection spot at film point (x, y) cm, the beam piercing the
// film at (0, 0) at `distance` cm: the bisector of the ray (1, -x/D, y/D) and the +x axis.
Vector3d SpotNormal(double x_cm, double y_cm, double distance);
