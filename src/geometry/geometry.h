// Crystal metric, rotations and the back-reflection experiment geometry (pure functions).
#pragma once

#include <array>
#include <cstdint>

#include "core/angles.h"
#include "core/direction_angles.h"
#include "crystal/crystal.h"

namespace backlaue {

using Mat3 = math::Mat3f;  // the float matrix of the kit, by its older name
using Pixel2 = std::array<float, 2>;

// A component of a plane normal or ray below this counts as zero: a plane whose normal has no
// part along the beam, or a ray that runs along the film, sends nothing to it.
inline constexpr double kTinyNormal = 2e-9;

// Three kinds of triple travel as Vec3 here: Miller indices (h, k, l, whole or fractional),
// Cartesian vectors (x, y, z in the crystal's or the laboratory's axes) and angle triples; the
// parameter names say which one each function takes.

// The Cartesian vector rotated by Rx(turn_angles[2]) Ry(turn_angles[1]) Rz(turn_angles[0]);
// angles in degrees.
[[nodiscard]] Vec3 RotateVector(const Vec3& turn_angles, const Vec3& cartesian);
// The four turns of a search solution: alpha about z, then beta about the azimuth phi (Rz(-phi),
// Ry(beta), Rz(phi)); degrees.
[[nodiscard]] Vec3 FourTurns(float alpha, float beta, float phi, Vec3 cartesian);
// The Cartesian vector Vcell * (h a* + k b* + l c*) of the Miller indices (h, k, l) in the crystal
// frame; the cell angles are held as in CrystalDefinition.
[[nodiscard]] Vec3 IndicesToCartesian(const Vec3& cell_lengths, const Vec3& cell_angles,
                                      const Vec3& miller);
// Exact inverse of IndicesToCartesian: the fractional h, k, l of a Cartesian vector.
[[nodiscard]] Vec3 CartesianToIndices(const Vec3& cartesian, const Vec3& cell_lengths,
                                      const Vec3& cell_angles);
// The turns (a, b, 0) in degrees such that RotateVector((a, b, 0), cartesian) lies on +x.
[[nodiscard]] Vec3 VectorToAngles(const Vec3& cartesian);
// Right-handed rotation of the Cartesian vector by angle (radians) about axis (need not be unit;
// the zero axis turns about x).
[[nodiscard]] Vec3 RotateAboutAxis(const Vec3& cartesian, const Vec3& axis, float angle);
// The turns by which RotateAboutAxis carries its axis onto +x (the zero axis: none).
AzimuthElevation AxisAngles(const Vec3& axis);
// Plane normal (laboratory frame) in, unit direction of the reflected ray out.
[[nodiscard]] Vec3 DiffractedDirection(const Vec3& normal);
// [0] = 0 when the ray makes no spot in the pattern window; otherwise unrounded (px, py).
[[nodiscard]] Pixel2 ProjectToPattern(const Vec3& ray, float distance);

// Interplanar spacings in angstroms.
float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const Vec3& lengths);
float SpacingHexagonal(BravaisLattice lattice, int16_t h, int16_t k, int16_t l,
                       const Vec3& lengths);
float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths,
                        const Vec3& cell_angles);
float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths,
                       const Vec3& cell_angles);

}  // namespace backlaue
