// Spots listed twice: those whose normals lie within the angular tolerance of a stronger one.
#include "identify/close_spots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "core/angles.h"

namespace backlaue {

std::vector<size_t> MergeCloseSpots(std::span<const math::Vec3d> normals,
                                    std::span<const size_t> order, double tolerance_degrees) {
  std::vector<size_t> into(normals.size());
  std::iota(into.begin(), into.end(), size_t{0});
  const double cosine = std::cos(std::clamp(tolerance_degrees, 0.0, 90.0) * kDegToRad);
  // Cells of the chord of the tolerance: a spot within it lies in one of the 27 cells about its
  // own.
  const double chord = 2.0 * std::sin(std::clamp(tolerance_degrees, 0.0, 90.0) * kDegToRad / 2.0);
  const double cell = std::max(chord, 1e-6);
  const auto cell_of = [cell](double x) { return static_cast<int64_t>(std::floor(x / cell)); };
  const auto key = [](int64_t x, int64_t y, int64_t z) {
    return ((x & 0x1fffff) << 42) | ((y & 0x1fffff) << 21) | (z & 0x1fffff);
  };
  std::unordered_map<int64_t, std::vector<size_t>> kept;
  for (const size_t spot : order) {
    const math::Vec3d& n = normals[spot];
    const std::array<int64_t, 3> c{cell_of(n[0]), cell_of(n[1]), cell_of(n[2])};
    bool merged = false;
    for (int64_t dx = -1; dx <= 1 && !merged; ++dx) {
      for (int64_t dy = -1; dy <= 1 && !merged; ++dy) {
        for (int64_t dz = -1; dz <= 1 && !merged; ++dz) {
          const auto at = kept.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
          if (at == kept.end()) continue;
          for (const size_t other : at->second) {
            if (math::Dot(normals[other], n) >= cosine) {
              into[spot] = other;
              merged = true;
              break;
            }
          }
        }
      }
    }
    if (!merged) kept[key(c[0], c[1], c[2])].push_back(spot);
  }
  return into;
}

}  // namespace backlaue
