// The prepared turns of the search give the geometry primitives' results to the last bit.
#include <gtest/gtest.h>

#include <random>

#include "geometry/geometry.h"
#include "identify/fast/prepared_turns.h"

using namespace backlaue;

namespace {

// EXPECT_EQ compares the floats with no tolerance, so one component that is off by a single unit
// in the last place fails the test and is named by its index.
void ExpectSameBits(const math::Vec3f& a, const math::Vec3f& b) {
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]) << "component " << i;
}

TEST(PreparedTurns, EqualRotateVectorRotateAboutAxisAndCartesianToIndices) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
  std::uniform_real_distribution<float> component(-30.0f, 30.0f);
  std::uniform_real_distribution<float> twist(-3.2f, 3.2f);
  std::uniform_real_distribution<float> length(2.0f, 15.0f);
  std::uniform_real_distribution<float> cell_angle(70.0f, 115.0f);
  // Axes that take the special branches: along z, in the yz plane, along -z, zero.
  const math::Vec3f special_axes[] = {{0, 0, 2},  {0, -1, 1}, {0, 3, -1},
                                      {0, 0, -1}, {0, 0, 0},  {-2, 1, 0}};
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    const math::Vec3f v{component(rng), component(rng), component(rng)};
    // Trials 0, 4, 8 and so on turn by the first angle alone, with exact zeros for the other two;
    // the rest use three angles. Braced initialisers are evaluated from left to right, so the
    // draws keep a fixed order.
    const math::Vec3f angles = trial % 4 == 0 ? math::Vec3f{angle(rng), 0.0f, 0.0f}
                                              : math::Vec3f{angle(rng), angle(rng), angle(rng)};
    math::Vec3f expected = v, actual = v;
    expected = RotateVector(angles, expected);
    actual = Rotate(PrepareRotation(angles), actual);
    ExpectSameBits(actual, expected);

    // The first six trials take the six special axes in turn and draw no components for the axis.
    // The 6 must stay equal to the size of special_axes, or an axis is skipped or read past the
    // end.
    const math::Vec3f axis = trial < 6
                                 ? special_axes[trial]
                                 : math::Vec3f{component(rng), component(rng), component(rng)};
    const float t = twist(rng);
    // Both sides start again from v, so a mismatch in the rotation above cannot carry over into
    // this comparison.
    expected = v;
    actual = v;
    expected = RotateAboutAxis(expected, axis, t);
    actual = RotateAbout(PrepareAxis(axis), PrepareTwist(t), actual);
    ExpectSameBits(actual, expected);

    const math::Vec3f lengths{length(rng), length(rng), length(rng)};
    const math::Vec3f cell{cell_angle(rng), cell_angle(rng), cell_angle(rng)};
    expected = v;
    actual = v;
    expected = CartesianToIndices(expected, lengths, cell);
    actual = ToIndices(MakeCellMetric(lengths, cell), actual);
    ExpectSameBits(actual, expected);
  }
}

}  // namespace
