// Crystal metric, rotations and the back-reflection experiment geometry (pure functions).
#pragma once

#include <array>
#include <cstdint>

#include "core/angles.h"
#include "core/direction_angles.h"
#include "crystal/crystal.h"

namespace backlaue {
using Pixel2 = std::array<float, 2>;

// A component of a plane normal or ray below this counts as zero: a plane whose normal has no
// part along the beam, or a ray that runs along the film, sends nothing to it.
inline constexpr double kTinyNormal = 2e-9;

// Three kinds of triple travel as math::Vec3f here: Miller indices (h, k, l, whole or fractional),
// Cartesian vectors (x, y, z in the crystal's or the laboratory's axes) and angle triples; the
// parameter names say which one each function takes.

// The Cartesian vector rotated by Rx(turn_angles[2]) Ry(turn_angles[1]) Rz(turn_angles[0]);
// angles in degrees.
[[nodiscard]] math::Vec3f RotateVector(const math::Vec3f& turn_angles,
                                       const math::Vec3f& cartesian);
// The four turns of a search solution: alpha about z, then beta about the azimuth phi (Rz(-phi),
// Ry(beta), Rz(phi)); degrees.
[[nodiscard]] math::Vec3f FourTurns(float alpha, float beta, float phi, math::Vec3f cartesian);
// The Cartesian vector Vcell * (h a* + k b* + l c*) of the Miller indices (h, k, l) in the crystal
// frame; the cell angles are held as in CrystalDefinition.
[[nodiscard]] math::Vec3f IndicesToCartesian(const math::Vec3f& cell_lengths,
                                             const math::Vec3f& cell_angles,
                                             const math::Vec3f& miller);
// Exact inverse of IndicesToCartesian: the fractional h, k, l of a Cartesian vector.
[[nodiscard]] math::Vec3f CartesianToIndices(const math::Vec3f& cartesian,
                                             const math::Vec3f& cell_lengths,
                                             const math::Vec3f& cell_angles);
// The turns (a, b, 0) in degrees such that RotateVector((a, b, 0), cartesian) lies on +x.
[[nodiscard]] math::Vec3f VectorToAngles(const math::Vec3f& cartesian);
// Right-handed rotation of the Cartesian vector by angle (radians) about axis (need not be unit;
// the zero axis turns about x).
[[nodiscard]] math::Vec3f RotateAboutAxis(const math::Vec3f& cartesian, const math::Vec3f& axis,
                                          float angle);
// The turns by which RotateAboutAxis carries its axis onto +x (the zero axis: none).
AzimuthElevation AxisAngles(const math::Vec3f& axis);
// Plane normal (laboratory frame) in, unit direction of the reflected ray out.
[[nodiscard]] math::Vec3f DiffractedDirection(const math::Vec3f& normal);
// [0] = 0 when the ray makes no spot in the pattern window; otherwise unrounded (px, py).
[[nodiscard]] Pixel2 ProjectToPattern(const math::Vec3f& ray, float distance);

// Interplanar spacings in angstroms.
float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths);
float SpacingHexagonal(BravaisLattice lattice, int16_t h, int16_t k, int16_t l,
                       const math::Vec3f& lengths);
float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths,
                        const math::Vec3f& cell_angles);
float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const math::Vec3f& lengths,
                       const math::Vec3f& cell_angles);

}  // namespace backlaue
