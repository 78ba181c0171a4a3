// A box of fractional indices is called refused only when IndexSpot refuses every point of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "crystal/crystal.h"
#include "identify/fast/index_refusal.h"
#include "identify/index_spot.h"

using namespace backlaue;

namespace {

struct RefusalSettings {
  std::string name;
  int max_index;
  float tolerance;
  BravaisLattice lattice;
};

const RefusalSettings kSettings[] = {
    {"P N8 0.1", 8, 0.1f, BravaisLattice::kPrimitive},
    {"I N3 0.05", 3, 0.05f, BravaisLattice::kBodyCentred},
    {"F N5 0.2", 5, 0.2f, BravaisLattice::kFaceCentred},
    {"C N4 0.1", 4, 0.1f, BravaisLattice::kCentredC},
    {"R N6 0.1", 6, 0.1f, BravaisLattice::kRhombohedralOnHexagonal},
    {"P N2 0.45", 2, 0.45f, BravaisLattice::kPrimitive},
    {"P N8 0", 8, 0.0f, BravaisLattice::kPrimitive},
    {"A N1 0.3", 1, 0.3f, BravaisLattice::kCentredA},
    {"P N0 0.1", 0, 0.1f, BravaisLattice::kPrimitive},
};

bool Refused(const math::Vec3f& f, const RefusalSettings& s) {
  return !IndexSpot(f, 0, s.max_index, s.tolerance, s.lattice).has_value();
}

float Inside(double lo, double hi, double t) {
  // A single-precision value in [lo, hi], near lo + t (hi - lo); nan when there is none.
  float x = static_cast<float>(lo + t * (hi - lo));
  if (x < lo) x = std::nextafter(x, INFINITY);
  if (x > hi) x = std::nextafter(x, -INFINITY);
  return x >= lo && x <= hi ? x : NAN;
}

// Every sampled single-precision point of a box said to be refused is refused by IndexSpot: the
// eight corners, the centre, the middles of the faces and random points.
void ExpectEveryPointRefused(const IndexBox& box, const RefusalSettings& s, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 24; ++sample) {
    math::Vec3f f{};
    bool inside = true;
    for (size_t j = 0; j < 3; ++j) {
      const double lo = box.centre[j] - box.radius[j], hi = box.centre[j] + box.radius[j];
      double t = unit(rng);
      if (sample < 8) t = (sample >> j) & 1;  // the corners
      if (sample == 8) t = 0.5;               // the centre
      if (sample > 8 && sample < 15)
        t = (sample - 9) / 2 == static_cast<int>(j) ? (sample & 1) : 0.5;
      f[j] = Inside(lo, hi, t);
      inside = inside && !std::isnan(f[j]);
    }
    if (!inside) continue;
    EXPECT_TRUE(Refused(f, s)) << s.name << ": (" << f[0] << ", " << f[1] << ", " << f[2]
                               << ") inside a box said to be refused";
  }
}

// Fractional indices of every kind that reach IndexSpot: random directions, lattice directions
// at a random scale with a perturbation near the index tolerance, components near the thresholds
// of the normalisation (0.001) and of the shrink (0.0075).
math::Vec3f SomeIndices(int kind, const RefusalSettings& s, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> scale(0.003f, 0.1f);
  std::uniform_int_distribution<int> index(-12, 12);
  std::uniform_int_distribution<int> multiplier(1, 8);
  const float a = scale(rng);
  switch (kind % 4) {
    case 0:
      return {a * unit(rng), a * unit(rng), a * unit(rng)};
    case 1: {
      // m (n + e) / m for integers n: the normalised value n / m, off by e / m with |e| at most
      // a little beyond the tolerance, so that some multipliers sit right at its edge.
      const int m = multiplier(rng);
      math::Vec3f f{};
      for (float& x : f) {
        const float e =
            s.tolerance * (unit(rng) > 0.0f ? 1.0f : -1.0f) * (1.0f + 0.02f * unit(rng));
        x = a * (static_cast<float>(index(rng)) + e) / static_cast<float>(m);
      }
      if (std::fabs(f[0]) < 1e-4f && std::fabs(f[1]) < 1e-4f && std::fabs(f[2]) < 1e-4f) f[0] = a;
      return f;
    }
    case 2: {
      math::Vec3f f{a * unit(rng), a * unit(rng), a * unit(rng)};
      f[static_cast<size_t>(rng() % 3)] =
          0.001f * (1.0f + 1e-6f * static_cast<float>(rng() % 21) - 1e-5f);
      return f;
    }
    default:
      return {0.0075f * (0.2f + 0.8f * std::fabs(unit(rng))), 0.0075f * std::fabs(unit(rng)),
              a * 3.0f * unit(rng)};
  }
}

TEST(IndexSpotRefusesBox, EveryPointOfARefusedBoxIsRefused) {
  std::mt19937 rng(4711);
  const double radii[] = {0.0, 1e-9, 1e-7, 3e-6, 1e-4, 2e-3};
  for (const RefusalSettings& s : kSettings) {
    SCOPED_TRACE(s.name);
    const IndexRefusal refusal = PrepareIndexRefusal(s.max_index, s.tolerance, s.lattice);
    int boxes = 0, refused = 0;
    for (int trial = 0; trial < 1000; ++trial) {
      const math::Vec3f f = SomeIndices(trial, s, rng);
      for (const double r : radii) {
        IndexBox box;
        for (size_t j = 0; j < 3; ++j) {
          box.centre[j] = f[j];
          box.radius[j] = r * (trial % 3 == 0 ? std::fabs(f[j]) * 30.0 : 1.0);
        }
        ++boxes;
        if (!IndexSpotRefusesBox(refusal, box)) continue;
        ++refused;
        ExpectEveryPointRefused(box, s, rng);
      }
    }
    // The proof must also be worth having: most of these boxes are refused, except where the
    // tolerance lets nearly everything be indexed or the bounds refuse everything anyway.
    if (s.tolerance <= 0.1f && s.max_index >= 3) {
      EXPECT_GT(refused, boxes / 4);
    }
  }
}

TEST(IndexSpotRefusesBox, NeverRefusesABoxAroundAnIndexedPoint) {
  // Indexed points right at the tolerance edge: from a point that IndexSpot indexes, one
  // component is pushed towards a point that it refuses until the two are one single-precision
  // step apart. No box holding the indexed point may be refused, however small.
  std::mt19937 rng(99);
  for (const RefusalSettings& s : kSettings) {
    SCOPED_TRACE(s.name);
    const IndexRefusal refusal = PrepareIndexRefusal(s.max_index, s.tolerance, s.lattice);
    int edges = 0;
    for (int trial = 0; trial < 20000 && edges < 400; ++trial) {
      math::Vec3f accepted = SomeIndices(trial, s, rng);
      if (Refused(accepted, s)) continue;
      math::Vec3f refused_point = accepted;
      const size_t j = static_cast<size_t>(rng() % 3);
      refused_point[j] = accepted[j] + (rng() % 2 ? 1.0f : -1.0f) * 0.3f * std::fabs(accepted[j]);
      if (!Refused(refused_point, s)) continue;
      for (int step = 0;
           step < 60 && std::nextafter(accepted[j], refused_point[j]) != refused_point[j]; ++step) {
        math::Vec3f middle = accepted;
        middle[j] = accepted[j] + 0.5f * (refused_point[j] - accepted[j]);
        if (middle[j] == accepted[j] || middle[j] == refused_point[j]) break;
        (Refused(middle, s) ? refused_point : accepted) = middle;
      }
      ++edges;
      for (const double r : {0.0, 1e-12, 1e-8, 1e-5}) {
        IndexBox box;
        for (size_t k = 0; k < 3; ++k) {
          box.centre[k] = accepted[k];
          box.radius[k] = r;
        }
        EXPECT_FALSE(IndexSpotRefusesBox(refusal, box))
            << "(" << accepted[0] << ", " << accepted[1] << ", " << accepted[2] << ") is indexed";
        // The same point off the centre of a wider box.
        box.centre[j] = accepted[j] + 0.5 * r;
        EXPECT_FALSE(IndexSpotRefusesBox(refusal, box));
      }
    }
    if (s.tolerance > 0.0f && s.max_index > 0) {
      EXPECT_GT(edges, 50);
    }
  }
}

struct KnownBox {
  std::string why;
  math::Vec3f centre;
  double radius;
  float tolerance;
  bool refused;
};

TEST(IndexSpotRefusesBox, KnownBoxes) {
  // Hand-worked with the steps of IndexSpot, primitive lattice, N = 8.
  const KnownBox cases[] = {
      {"normalised (1, 2, 3) exactly", {0.01f, 0.02f, 0.03f}, 1e-7, 0.1f, false},
      {"(1, 3.016, 4.22): m = 1 to 8 all leave one component beyond 0.01",
       {0.0123f, 0.0371f, 0.0519f},
       1e-7,
       0.01f,
       true},
      {"the same with tolerance 0.3: m = 1 gives (1, 3, 4)",
       {0.0123f, 0.0371f, 0.0519f},
       1e-7,
       0.3f,
       false},
      {"(1, 50.5, 1.5): m = 1 leaves 50.5 off an integer, m = 2 gives 101, above 100",
       {0.002f, 0.101f, 0.003f},
       1e-9,
       0.1f,
       true},
      {"a box reaching the significance threshold is never decided",
       {0.0010000001f, 0.02f, 0.03f},
       1e-6,
       0.1f,
       false},
      {"a box so wide that it holds indexed points",
       {0.0123f, 0.0371f, 0.0519f},
       1e-3,
       0.01f,
       false},
  };
  for (const KnownBox& c : cases) {
    IndexBox box;
    for (size_t j = 0; j < 3; ++j) {
      box.centre[j] = c.centre[j];
      box.radius[j] = c.radius;
    }
    EXPECT_EQ(IndexSpotRefusesBox(box, 8, c.tolerance, BravaisLattice::kPrimitive), c.refused)
        << c.why;
    if (c.refused) {
      EXPECT_FALSE(IndexSpot(c.centre, 0, 8, c.tolerance, BravaisLattice::kPrimitive).has_value())
          << c.why;
    }
  }
}

TEST(IndexSpotRefusesBox, UndefinedSettingsOrValuesRefuseNothing) {
  IndexBox box;
  box.centre = {0.0123, 0.0371, 0.0519};
  box.radius = {1e-7, 1e-7, 1e-7};
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, NAN, BravaisLattice::kPrimitive));
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, -0.1f, BravaisLattice::kPrimitive));
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, INFINITY, BravaisLattice::kPrimitive));
  box.centre[1] = NAN;
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, 0.01f, BravaisLattice::kPrimitive));
  box.centre[1] = INFINITY;
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, 0.01f, BravaisLattice::kPrimitive));
  box.centre = {0.0123, 0.0371, 0.0519};
  box.radius[2] = INFINITY;
  EXPECT_FALSE(IndexSpotRefusesBox(box, 8, 0.01f, BravaisLattice::kPrimitive));
}

}  // namespace
