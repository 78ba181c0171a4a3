// The cells of directions find exactly the directions that the single-precision cosine test
// made on each of them keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"
#include "identify/fast/direction_cells.h"

using namespace backlaue;

namespace {

struct Directions {
  std::vector<float> x, y, z;
};

// The test made on each direction, in the same single-precision form.
std::vector<uint32_t> EveryDirectionInWindow(const Directions& d, float ux, float uy, float uz,
                                             float low, float high, uint32_t skip) {
  std::vector<uint32_t> found;
  for (uint32_t j = 0; j < d.x.size(); ++j) {
    const float c = ux * d.x[j] + uy * d.y[j] + uz * d.z[j];
    if (c >= low && c <= high && j != skip) found.push_back(j);
  }
  return found;
}

Directions Unit(const std::vector<math::Vec3f>& vectors) {
  Directions d;
  for (const math::Vec3f& v : vectors) {
    const double n = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
    d.x.push_back(static_cast<float>(v[0] / n));
    d.y.push_back(static_cast<float>(v[1] / n));
    d.z.push_back(static_cast<float>(v[2] / n));
  }
  return d;
}

// The candidate planes of a crystal, as the search sees them.
Directions CandidateDirections(CrystalSystem system, BravaisLattice lattice, math::Vec3f lengths,
                               math::Vec3f angles, int n) {
  std::vector<math::Vec3f> vectors;
  for (int h = -n; h <= n; ++h) {
    for (int k = -n; k <= n; ++k) {
      for (int l = -n; l <= n; ++l) {
        if (!IsCandidatePlane(h, k, l, n, system, lattice)) continue;
        math::Vec3f v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
        v = IndicesToCartesian(lengths, angles, v);
        vectors.push_back(v);
      }
    }
  }
  return Unit(vectors);
}

Directions RandomDirections(size_t count, std::mt19937& rng) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<math::Vec3f> vectors;
  while (vectors.size() < count) {
    const math::Vec3f v{g(rng), g(rng), g(rng)};
    if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f) vectors.push_back(v);
  }
  return Unit(vectors);
}

TEST(DirectionsInWindow, SameSetAsTheTestOnEveryDirection) {
  std::mt19937 rng(31);
  std::vector<Directions> sets = {
      CandidateDirections(CrystalSystem::kTriclinic, BravaisLattice::kPrimitive, {5.2f, 6.1f, 7.0f},
                          {84, 101, 95}, 8),
      CandidateDirections(CrystalSystem::kCubic, BravaisLattice::kFaceCentred,
                          {4.05f, 4.05f, 4.05f}, {90, 90, 90}, 6),
      CandidateDirections(CrystalSystem::kHexagonal, BravaisLattice::kPrimitive,
                          {3.21f, 3.21f, 5.21f}, {120, 90, 90}, 5),
      CandidateDirections(CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4.0f, 4.0f, 4.0f},
                          {90, 90, 90}, 1),
      RandomDirections(1, rng),
      RandomDirections(9, rng),
      RandomDirections(5000, rng),
  };
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> width(0.0f, 0.1f);
  WindowScratch scratch;
  std::vector<uint32_t> found;
  size_t kept = 0;
  for (const Directions& d : sets) {
    const DirectionCells cells = GroupDirections(d.x, d.y, d.z);
    for (int trial = 0; trial < 300; ++trial) {
      // The first direction: one of the set (as in the search, which skips it) or any other.
      const uint32_t i = static_cast<uint32_t>(rng() % d.x.size());
      float ux = d.x[i], uy = d.y[i], uz = d.z[i];
      uint32_t skip = i;
      if (trial % 3 == 0) {
        const Directions other = RandomDirections(1, rng);
        ux = other.x[0], uy = other.y[0], uz = other.z[0];
        skip = UINT32_MAX;
      }
      // Windows of every kind: narrow and wide, bounds that are exactly the cosine of some
      // direction (the edge of the test), empty, reversed and unbounded.
      float low = unit(rng), high = low + width(rng);
      const uint32_t edge = static_cast<uint32_t>(rng() % d.x.size());
      const float edge_cosine = ux * d.x[edge] + uy * d.y[edge] + uz * d.z[edge];
      switch (trial % 6) {
        case 1:
          low = edge_cosine;
          break;
        case 2:
          high = edge_cosine;
          low = high - width(rng);
          break;
        case 3:
          low = high = edge_cosine;
          break;
        case 4:
          std::swap(low, high);
          break;
        case 5:
          low = -INFINITY, high = INFINITY;
          break;
        default:
          break;
      }
      DirectionsInWindow(cells, ux, uy, uz, low, high, skip, scratch, found);
      const std::vector<uint32_t> expected = EveryDirectionInWindow(d, ux, uy, uz, low, high, skip);
      ASSERT_EQ(found, expected) << "set of " << d.x.size() << ", trial " << trial;
      kept += found.size();
    }
  }
  EXPECT_GT(kept, 10000u);  // the windows were not all empty
}

}  // namespace
