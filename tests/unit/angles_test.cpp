// The rotation pairs that set a plane perpendicular to the beam.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/geometry.h"
#include "solutions/alternative_rotations.h"

using namespace backlaue;

namespace {

struct AnglesCase {
  float a, b;
  // From the case tables with the arctangent formulas evaluated separately (Python, double
  // precision), to two decimals.
  RotationPairs expected;
};

TEST(AlternativeRotations, CaseTables) {
  const AnglesCase cases[] = {
      // The planes (1 0 0), (0 0 1) and (0 1 0) of a crystal in the laboratory axes.
      {0.0f, 0.0f, {0.0f, 0.0f, -90.0f, 0.0f, 90.0f, 0.0f}},
      {0.0f, 90.0f, {90.0f, 0.0f, -90.0f, -90.0f, 0.0f, 90.0f}},
      {-90.0f, 0.0f, {90.0f, -90.0f, 0.0f, -90.0f, 90.0f, 90.0f}},
      // Row 3 of every table: Beta = atan(tan b / cos a), Alpha = asin(sin a cos b), ...
      {30.0f, 30.0f, {33.69f, 25.66f, 49.11f, 41.41f, -40.89f, 41.41f}},
      // 135 becomes -225: row 7 with b < 0, row 8 with b > 0.
      {135.0f, -30.0f, {39.23f, 142.24f, -39.23f, -232.24f, 50.77f, -127.76f}},
      {135.0f, 30.0f, {-39.23f, 142.24f, 39.23f, -232.24f, -50.77f, 127.76f}},
      // Rows 5 and 6 (a from 180 to 270), and the right angle a = 270.
      {200.0f, 20.0f, {-21.17f, 198.75f, -46.78f, 207.99f, 43.22f, 152.01f}},
      {200.0f, -20.0f, {21.17f, 198.75f, 46.78f, 207.99f, -43.22f, -152.01f}},
      {270.0f, 0.0f, {-90.0f, 270.0f, 0.0f, 270.0f, 90.0f, 90.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
    const RotationPairs r = AlternativeRotations(c.a, c.b);
    EXPECT_NEAR(r.beta2, c.expected.beta2, 0.006);
    EXPECT_NEAR(r.alpha2, c.expected.alpha2, 0.006);
    EXPECT_NEAR(r.gamma3, c.expected.gamma3, 0.006);
    EXPECT_NEAR(r.alpha3, c.expected.alpha3, 0.006);
    EXPECT_NEAR(r.gamma4, c.expected.gamma4, 0.006);
    EXPECT_NEAR(r.beta4, c.expected.beta4, 0.006);
  }
}

// The special values stand exactly, without rounding.
TEST(AlternativeRotations, RightAnglesAreExact) {
  const RotationPairs r = AlternativeRotations(0.0f, 0.0f);
  EXPECT_EQ(r.gamma3, -90.0f);
  EXPECT_EQ(r.gamma4, 90.0f);
  const RotationPairs q = AlternativeRotations(-90.0f, 0.0f);
  EXPECT_EQ(q.beta2, 90.0f);
  EXPECT_EQ(q.alpha2, -90.0f);
  EXPECT_EQ(q.alpha3, -90.0f);
}

math::Vec3f UnitNormal(float a, float b) {
  const double ar = a * kDegToRad, br = b * kDegToRad;
  return {static_cast<float>(std::cos(ar) * std::cos(br)),
          static_cast<float>(-std::sin(ar) * std::cos(br)), static_cast<float>(std::sin(br))};
}

void ExpectOnBeamAxis(const math::Vec3f& v) {
  EXPECT_NEAR(v[0], 1.0f, 1e-5);
  EXPECT_NEAR(v[1], 0.0f, 1e-5);
  EXPECT_NEAR(v[2], 0.0f, 1e-5);
}

// Each of the four pairs, first angle first, carries the normal onto +x: at random angles and
// close to the beam axis, where arccos-like forms in single precision lose the small angles.
TEST(AlternativeRotations, EveryPairTurnsTheNormalOntoTheBeam) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> first(-90.0f, 270.0f);
  std::uniform_real_distribution<float> second(-89.9f, 89.9f);
  std::uniform_real_distribution<float> small(-0.02f, 0.02f);
  for (int trial = 0; trial < 6000; ++trial) {
    const bool near_axis = trial % 6 == 0;
    const float a = near_axis ? small(rng) : first(rng);
    const float b = near_axis ? small(rng) : second(rng);
    SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
    const math::Vec3f p = UnitNormal(a, b);
    const RotationPairs r = AlternativeRotations(a, b);
    math::Vec3f v = p;
    v = RotateVector({a, b, 0.0f}, v);
    ExpectOnBeamAxis(v);
    v = p;
    v = RotateVector({0.0f, r.beta2, 0.0f}, v);
    v = RotateVector({r.alpha2, 0.0f, 0.0f}, v);
    ExpectOnBeamAxis(v);
    v = p;
    v = RotateVector({0.0f, 0.0f, r.gamma3}, v);
    v = RotateVector({r.alpha3, 0.0f, 0.0f}, v);
    ExpectOnBeamAxis(v);
    v = p;
    v = RotateVector({0.0f, 0.0f, r.gamma4}, v);
    v = RotateVector({0.0f, r.beta4, 0.0f}, v);
    ExpectOnBeamAxis(v);
    if (HasFailure()) break;
  }
}

}  // namespace
