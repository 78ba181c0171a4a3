// Search settings, measured spots and the table of solutions of an identification.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "crystal/crystal.h"
#include "crystal/index_code.h"

namespace backlaue {

inline constexpr int kMaxSolutions = 1000;
inline constexpr int kMaxSpots = 9;

struct SearchSettings {
  int16_t max_test_index = 0;
  float angular_tolerance = 0.0f;  // degrees
  float index_tolerance = 0.0f;    // distance to the nearest integer index
  int threads = 0;                 // threads of the search; 0: one for every core
};

struct MeasuredSpots {
  int16_t count = 0;          // 2 to 9 after the dialogue
  std::array<float, 10> x{};  // film coordinates, cm (index 0 = spot 1)
  std::array<float, 10> y{};
  std::array<math::Vec3f, 10> normal{};  // plane normals, length of the ray vector (1, -X/D, Y/D)
};

struct Solution {
  std::array<int32_t, 10> codes{};  // IndexCode of each measured spot
  float alpha = 0.0f;               // degrees
  float beta = 0.0f;                // degrees
  float phi = 0.0f;                 // degrees, azimuth of the first spot normal
  float omega = 0.0f;               // radians, signed
};

struct SolutionTable {
  std::vector<Solution> solutions;  // at most kMaxSolutions
  bool overflowed = false;          // the search stopped when the 1000th solution was stored
};

}  // namespace backlaue
