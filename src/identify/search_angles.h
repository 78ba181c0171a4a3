// Angles between vectors as the search uses them.
#pragma once

#include <cmath>

#include "core/angles.h"
#include "core/direction_angles.h"
#include "crystal/crystal.h"

namespace backlaue {

inline double Dot(const math::Vec3f& u, const math::Vec3f& v) {
  return double{u[0]} * v[0] + double{u[1]} * v[1] + double{u[2]} * v[2];
}
inline double Norm(const math::Vec3f& v) { return std::sqrt(Dot(v, v)); }

// u . v / (|u| |v|), in this order of operations (the search precomputes the norms).
double CosineBetween(const math::Vec3f& u, const math::Vec3f& v);
// The angle in [0, pi] of a cosine, by arctan(sqrt(1 - c^2) / c) plus pi when negative. A cosine
// just outside [-1, 1] by rounding is clamped; an exact 0 is a right angle.
double AngleFromCosine(double c);

}  // namespace backlaue
