// The plane normal of a measured back-reflection spot.
#pragma once

#include "crystal/crystal.h"

namespace backlaue {

// Film coordinates X, Y (cm) at distance D (cm) to the normal of the reflecting plane: the bisector
// of the ray (1, -X/D, Y/D) and the +x axis, with the length of that ray vector.
math::Vec3f SpotToNormal(float x, float y, float distance);

}  // namespace backlaue
