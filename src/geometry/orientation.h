// The orientation of an identified solution: its four turns and its twist about the solution axis.
#pragma once

#include "crystal/crystal.h"

namespace backlaue {

// Orientation of a solution handed to the simulation: the five-step turn of every crystal vector.
struct SolutionOrientation {
  float alpha = 0.0f, beta = 0.0f, phi = 0.0f;  // degrees
  float omega = 0.0f;                           // radians
  math::Vec3f axis{};                           // spot-1 plane normal in the laboratory frame
};

}  // namespace backlaue
