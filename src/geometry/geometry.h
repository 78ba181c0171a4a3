// Crystal metric, rotations and the back-reflection experiment geometry (pure functions).
#pragma once

#include <array>
#include <cstdint>

#include "crystal/crystal.h"

using Mat3 = std::array<std::array<float, 3>, 3>;  // m[row][column]
using Pixel2 = std::array<float, 2>;

inline constexpr double kDegToRad = 0.01745329252;
inline constexpr double kRadToDeg = 57.29577951;

// Pattern window on the screen and the film-to-pixel scale.
// A component of a plane normal or ray below this counts as zero: a plane whose normal has no
// part along the beam, or a ray that runs along the film, sends nothing to it.
inline constexpr double kTinyNormal = 2e-9;

inline constexpr int kWindowLeft = 450;
inline constexpr int kWindowRight = 630;
inline constexpr int kWindowTop = 60;
inline constexpr int kWindowBottom = 300;
inline constexpr double kPixelsPerCm = 19.63370449;

// Rotates v in place by Rx(angles[2]) Ry(angles[1]) Rz(angles[0]); angles in degrees.
void RotateVector(const Vec3& angles, Vec3& v);
// Replaces (h, k, l) in v by Vcell * (h a* + k b* + l c*) in the crystal frame.
void IndicesToCartesian(const Vec3& lengths, const Vec3& angles, Vec3& v);
// Exact inverse of IndicesToCartesian: v receives fractional h, k, l.
void CartesianToIndices(Vec3& v, const Vec3& lengths, const Vec3& angles);
// Writes angles[0], angles[1] (degrees) so that RotateVector(angles[0], angles[1], 0) puts v on +x.
void VectorToAngles(const Vec3& v, Vec3& angles);
// Right-handed rotation of v by angle (radians) about axis (need not be unit).
void RotateAboutAxis(Vec3& v, const Vec3& axis, float angle);
// Replaces m by its inverse (adjugate over determinant, no pivoting).
void InvertMatrix3(Mat3& m);
// Plane normal (laboratory frame) in, unit direction of the reflected ray out.
void DiffractedDirection(Vec3& v);
// pixel[0] = 0 when the ray makes no spot in the pattern window; otherwise unrounded (px, py).
void ProjectToPattern(const Vec3& ray, Pixel2& pixel, float distance);

// Interplanar spacings in angstroms.
float SpacingOrthogonal(int16_t h, int16_t k, int16_t l, const Vec3& lengths);
float SpacingHexagonal(int16_t lattice, int16_t h, int16_t k, int16_t l, const Vec3& lengths);
float SpacingMonoclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& angles);
float SpacingTriclinic(int16_t h, int16_t k, int16_t l, const Vec3& lengths, const Vec3& angles);
