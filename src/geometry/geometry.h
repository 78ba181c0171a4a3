// Crystal metric, rotations and the back-reflection experiment geometry (pure functions).
#pragma once

#include <array>
#include <cstdint>

#include "core/angles.h"
#include "crystal/crystal.h"

using Mat3 = std::array<std::array<float, 3>, 3>;  // m[row][column]
using Pixel2 = std::array<float, 2>;

// A component of a plane normal or ray below this counts as zero: a plane whose normal has no
// part along the beam, or a ray that runs along the film, sends nothing to it.
inline constexpr double kTinyNormal = 2e-9;

// Three kinds of triple travel as Vec3 here: Miller indices (h, k, l, whole or fractional),
// Cartesian vectors (x, y, z in the crystal's or the laboratory's axes) and angle triples; the
// parameter names say which one each function takes.

// Rotates the Cartesian vector in place by Rx(turn_angles[2]) Ry(turn_angles[1])
// Rz(turn_angles[0]); angles in degrees.
void RotateVector(const Vec3& turn_angles, Vec3& cartesian);
// Replaces the Miller indices (h, k, l) by the Cartesian vector Vcell * (h a* + k b* + l c*) in
// the crystal frame; the cell angles are held as in CrystalDefinition.
void IndicesToCartesian(const Vec3& cell_lengths, const Vec3& cell_angles, Vec3& miller_to_cartesian);
// Exact inverse of IndicesToCartesian: the Cartesian vector is replaced by fractional h, k, l.
void CartesianToIndices(Vec3& cartesian_to_miller, const Vec3& cell_lengths, const Vec3& cell_angles);
// Writes turn_angles[0], turn_angles[1] (degrees) so that RotateVector(turn_angles[0],
// turn_angles[1], 0) puts the Cartesian vector on +x.
void VectorToAngles(const Vec3& cartesian, Vec3& turn_angles);
// Right-handed rotation of the Cartesian vector by angle (radians) about axis (need not be unit).
void RotateAboutAxis(Vec3& cartesian, const Vec3& axis, float angle);
// The azimuth and elevation (radians) by which RotateAboutAxis carries its axis onto +x: Rz by
// the azimuth, then Ry by the elevation. An axis along z has the azimuth 0 and an elevation of
// +-pi/2 (0 for the zero vector).
struct AxisTurn {
  double azimuth = 0.0;
  double elevation = 0.0;
};
AxisTurn AxisAngles(const Vec3& axis);
// Replaces m by its inverse (adjugate over determinant, no pivoting).
void InvertMatrix3(Mat3& m);
// Plane normal (laboratory frame) in, unit direction of the reflected ray out.
void DiffractedDirection(Vec3& normal_to_ray);
// pixel[0] = 0 when the ray makes no spot in the pattern window; otherwise unrounded (px, py).
void ProjectToPattern(const Vec3& ray, Pixel2& pixel, float distance);

// Interplanar spacings in angstroms.
float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const Vec3& lengths);
float SpacingHexagonal(int16_t lattice, int16_t h, int16_t k, int16_t l, const Vec3& lengths);
float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& cell_angles);
float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& cell_angles);
