// The math kit: vector and matrix arithmetic, rotations, inverses and Miller indices.
#include "core/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <type_traits>

#include "core/angles.h"
#include "core/direction_angles.h"

using namespace backlaue;

namespace {

using math::Mat3d;
using math::Miller;
using math::Vec3d;
using math::Vec3f;

// The tolerance is absolute and applies to each component separately, so a failure names the
// component that is off.
void ExpectNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}
void ExpectNear(const Mat3d& actual, const Mat3d& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(actual(i, j), expected(i, j), tolerance) << i << "," << j;
  }
}

// The generator is taken by reference so that each call moves it on; a copy would give the same
// matrix every time. Nothing keeps the result away from a singular matrix, so a caller that
// inverts it has to check.
Mat3d RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  Mat3d m;
  for (auto& row : m.m) {
    for (double& x : row) x = value(rng);
  }
  return m;
}

// Miller indices and Cartesian vectors are not interchangeable, in either direction.
static_assert(!std::is_convertible_v<Miller, Vec3d>);
static_assert(!std::is_convertible_v<Vec3d, Miller>);
// Precision does not change silently either, not even from float to double, where nothing would be
// lost; VectorCast is the explicit way.
static_assert(!std::is_convertible_v<Vec3f, Vec3d>);
// Stronger than the convertibility checks: this also rules out an explicit Vec3d(miller).
static_assert(!std::is_constructible_v<Vec3d, Miller>);

TEST(Vec3, ArithmeticByHand) {
  // These components are exact in binary, and so are their sums and products below, which is why
  // EXPECT_EQ can be used without a tolerance.
  const Vec3d u{1, 2, 3}, v{-4, 0.5, 2};
  // The parentheses around the braced vector are needed: the preprocessor does not treat braces as
  // grouping and would split the macro's arguments at the commas.
  EXPECT_EQ(u + v, (Vec3d{-3, 2.5, 5}));
  EXPECT_EQ(u - v, (Vec3d{5, 1.5, 1}));
  EXPECT_EQ(-u, (Vec3d{-1, -2, -3}));
  EXPECT_EQ(2.0 * u, (Vec3d{2, 4, 6}));
  EXPECT_EQ(u * 2.0, (Vec3d{2, 4, 6}));
  EXPECT_EQ(u / 2.0, (Vec3d{0.5, 1, 1.5}));
  EXPECT_EQ(math::Dot(u, v), 3.0);  // -4 + 1 + 6
  // (2*2 - 3*0.5, 3*(-4) - 1*2, 1*0.5 - 2*(-4))
  EXPECT_EQ(math::Cross(u, v), (Vec3d{2.5, -14, 8.5}));
  // 9 + 16 + 144 = 169, whose root is exactly 13.
  EXPECT_EQ(math::Norm(Vec3d{3, 4, 12}), 13.0);
  // Thirteenths have no exact binary form, hence a tolerance here.
  ExpectNear(math::Normalised(Vec3d{3, 4, 12}), {3 / 13.0, 4 / 13.0, 12 / 13.0}, 1e-16);
  // The zero vector has no direction and comes back as zero. A division by its length would give
  // NaN, which compares unequal to everything.
  EXPECT_EQ(math::Normalised(Vec3d{}), Vec3d{});
  EXPECT_NE(u, v);
  Vec3d w = u;
  w[2] = 7;
  EXPECT_EQ(w, (Vec3d{1, 2, 7}));
  EXPECT_EQ(math::VectorCast<float>(Vec3d{0.5, -1, 2}), (Vec3f{0.5f, -1.0f, 2.0f}));
}

TEST(Vec3, CrossIsPerpendicularAndRightHanded) {
  // The sign has to be fixed on known axes: v x u is just as perpendicular as u x v and just as
  // long, so the random vectors below could not tell them apart.
  EXPECT_EQ(math::Cross(Vec3d{1, 0, 0}, Vec3d{0, 1, 0}), (Vec3d{0, 0, 1}));
  EXPECT_EQ(math::Cross(Vec3d{0, 1, 0}, Vec3d{0, 0, 1}), (Vec3d{1, 0, 0}));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  for (int i = 0; i < 200; ++i) {
    const Vec3d u{value(rng), value(rng), value(rng)}, v{value(rng), value(rng), value(rng)};
    const Vec3d c = math::Cross(u, v);
    // With components up to 3 the terms of this sum reach 54, so rounding leaves errors near
    // 1e-14, well inside the tolerance.
    EXPECT_NEAR(math::Dot(c, u), 0.0, 1e-12);
    EXPECT_NEAR(math::Dot(c, v), 0.0, 1e-12);
    // |u x v|^2 = |u|^2 |v|^2 - (u.v)^2 (Lagrange's identity).
    EXPECT_NEAR(math::Dot(c, c),
                math::Dot(u, u) * math::Dot(v, v) - math::Dot(u, v) * math::Dot(u, v), 1e-10);
  }
}

TEST(Mat3, ProductsTransposeAndDeterminantByHand) {
  const Mat3d a = Mat3d::FromRows({1, 2, 3}, {0, 1, 4}, {5, 6, 0});
  // Row first, then column, both counted from zero: the second row's third entry.
  EXPECT_EQ(a(1, 2), 4.0);
  EXPECT_EQ(a.Row(2), (Vec3d{5, 6, 0}));
  EXPECT_EQ(a.Column(0), (Vec3d{1, 0, 5}));
  EXPECT_EQ(a * (Vec3d{1, 1, 1}), (Vec3d{6, 5, 11}));
  EXPECT_EQ(math::Transpose(a), (Mat3d::FromColumns({1, 2, 3}, {0, 1, 4}, {5, 6, 0})));
  EXPECT_EQ(math::Determinant(a), 1.0);  // 1(0 - 24) - 2(0 - 20) + 3(0 - 5)
  EXPECT_EQ(a * Mat3d::Identity(), a);
  EXPECT_EQ(Mat3d::Identity() * a, a);
  const Mat3d b = Mat3d::FromRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 2});
  // Row i of a times column j of b.
  EXPECT_EQ(a * b, (Mat3d::FromRows({-2, 1, 6}, {-1, 0, 8}, {-6, 5, 0})));
  // Equality is exact because the entries are small integers; with general values adding and
  // subtracting b could leave a rounding error.
  EXPECT_EQ(a + b - b, a);
  EXPECT_EQ(2.0 * a, a * 2.0);
  EXPECT_EQ((2.0 * a)(2, 1), 12.0);
}

TEST(Mat3, InverseUndoesTheMatrixAndRefusesSingularOnes) {
  // The inverse of the hand matrix above (determinant 1) is its adjugate.
  const Mat3d a = Mat3d::FromRows({1, 2, 3}, {0, 1, 4}, {5, 6, 0});
  const auto inverse = math::Inverse(a);
  // ASSERT, not EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(inverse.has_value());
  ExpectNear(*inverse, Mat3d::FromRows({-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}), 1e-12);

  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    const Mat3d m = RandomMatrix(rng);
    const auto mi = math::Inverse(m);
    // Close to a singular matrix the inverse grows large and its rounding errors with it, so 1e-9
    // could not be demanded. Whether such a matrix is inverted or refused is left open.
    if (std::fabs(math::Determinant(m)) < 1e-3) continue;
    ASSERT_TRUE(mi.has_value());
    ExpectNear(m * *mi, Mat3d::Identity(), 1e-9);
    ExpectNear(*mi * m, Mat3d::Identity(), 1e-9);
  }

  // The entry 1e-15 gives a determinant of 1e-15 and must be refused, while the identity times
  // 1e-100 below has about 1e-300 and must be accepted. No fixed limit on the determinant can do
  // both; the test has to be relative to the size of the entries.
  const Mat3d singular[] = {
      Mat3d{},
      Mat3d::FromRows({1, 2, 3}, {2, 4, 6}, {0, 1, 1}),      // two rows in proportion
      Mat3d::FromRows({1, 0, 0}, {0, 1, 0}, {1, 1, 0}),      // a row the sum of the others
      Mat3d::FromRows({1, 0, 0}, {0, 1, 0}, {1, 1, 1e-15}),  // rank 3 only by a rounding error
      Mat3d::FromRows({1, 0, 0}, {0, NAN, 0}, {0, 0, 1}),
      Mat3d::FromRows({1, 0, 0}, {0, INFINITY, 0}, {0, 0, 1}),
  };
  for (const Mat3d& m : singular)
    EXPECT_FALSE(math::Inverse(m).has_value()) << m(0, 0) << " " << m(2, 2);
  // A small matrix is not a singular one.
  EXPECT_TRUE(math::Inverse(Mat3d::Identity() * 1e-100).has_value());
}

TEST(Mat3, RotationIsRightHandedAndKeepsLengths) {
  // `in` turned by `angle_deg` about `axis` must give `out`. The quarter turns fix the sense of
  // rotation, which the random checks further down cannot do.
  struct Case {
    Vec3d axis;
    double angle_deg;
    Vec3d in, out;
  };
  // By hand: a quarter turn about z carries x to y; about x carries y to z; about y carries z to x.
  const Case cases[] = {
      {{0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},
      {{0, 3, 0}, 90, {0, 0, 1}, {1, 0, 0}},   // the axis need not be unit
      {{1, 1, 1}, 120, {1, 0, 0}, {0, 1, 0}},  // a third of a turn about the body diagonal
      {{0, 0, 1}, -90, {1, 0, 0}, {0, -1, 0}},
      {{0, 0, 0}, 30, {1, 2, 3}, {1, 2, 3}},  // no axis: no turn
  };
  for (const Case& c : cases) {
    const Mat3d r = Mat3d::Rotation(c.axis, c.angle_deg * kPi / 180.0);
    // The tolerance is needed even for quarter turns: kPi / 2 is a rounded number, and its cosine
    // is about 6e-17 instead of 0.
    ExpectNear(r * c.in, c.out, 1e-15);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int i = 0; i < 100; ++i) {
    const Vec3d axis{value(rng), value(rng), value(rng)};
    // The axis is not scaled to unit length, and the angle runs from -3 to 3 radians.
    const Mat3d r = Mat3d::Rotation(axis, 3.0 * value(rng));
    ExpectNear(r * math::Transpose(r), Mat3d::Identity(), 4e-15);
    // A reflection also passes the transpose check above; only the determinant +1 excludes it.
    EXPECT_NEAR(math::Determinant(r), 1.0, 4e-15);
    ExpectNear(r * axis, axis, 4e-15);
  }
}

TEST(Mat3, FloatFormAgreesWithTheDoubleOne) {
  const math::Mat3f r = math::Mat3f::Rotation(Vec3f{0.0f, 0.0f, 1.0f}, 0.5f);
  // The turned x axis is the matrix's first column, so v holds the cosine and the sine of 0.5
  // radians directly.
  const Vec3f v = r * Vec3f{1.0f, 0.0f, 0.0f};
  EXPECT_NEAR(v.x, std::cos(0.5), 1e-7);
  EXPECT_NEAR(v.y, std::sin(0.5), 1e-7);
  EXPECT_FALSE(
      math::Inverse(math::Mat3f::FromRows({1, 2, 3}, {2, 4, 6.000001f}, {0, 1, 1})).has_value());
}

TEST(Mat3, RowsIndexAsVectorsAndLoopsVisitEveryEntry) {
  Mat3d a = Mat3d::FromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  EXPECT_EQ(a[1][2], a(1, 2));
  EXPECT_EQ(a[2], a.Row(2));
  // An indexed row serves directly as a vector: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4).
  EXPECT_EQ(math::Cross(a[0], a[1]), (Vec3d{-3, 6, -3}));
  // The write must reach the matrix itself; a row returned by value would leave a(0, 1) at 2.
  a[0][1] = -2;
  EXPECT_EQ(a(0, 1), -2.0);
  double sum = 0.0;
  for (const Vec3d& row : a) {
    for (const double x : row) sum += x;
  }
  EXPECT_EQ(sum, 41.0);  // 45 - 2 - 2
  Vec3d v{1, 2, 3};
  for (double& x : v) x *= 10;
  EXPECT_EQ(v, (Vec3d{10, 20, 30}));
}

TEST(DirectionAngles, BothFormsByHandAndTheZeroVectorRefused) {
  struct Case {
    Vec3d v;
    AzimuthForm form;
    double azimuth, elevation;
  };
  // The turn form's right angles are compared with this constant and the plane form's with kPi /
  // 2. At a tolerance of 1e-15 the two are interchangeable only if they are equal to that
  // precision.
  const double right = kSinglePrecisionRightAngle;
  // The plane form counts the azimuth upwards from 0, so (1, -1, 0) gives 7/4 pi, and a vector
  // without a usable xy part gets 2 pi. The turn form gives the angle still to be turned: (-1, 1,
  // 0) stands at 3/4 pi, and another 5/4 pi brings it round to +x.
  const Case cases[] = {
      {{1, 1, 0}, AzimuthForm::kOfPlane, kPi / 4, 0},
      {{-1, 1, 0}, AzimuthForm::kOfPlane, 3 * kPi / 4, 0},
      {{1, -1, 0}, AzimuthForm::kOfPlane, 7 * kPi / 4, 0},
      {{0, 2, 0}, AzimuthForm::kOfPlane, kPi / 2, 0},
      {{0, -1, 0}, AzimuthForm::kOfPlane, 3 * kPi / 2, 0},
      {{1, 0, 1}, AzimuthForm::kOfPlane, 0, kPi / 4},
      {{0, 0, 2}, AzimuthForm::kOfPlane, 2 * kPi, kPi / 2},
      {{0, 0, -1}, AzimuthForm::kOfPlane, 2 * kPi, -kPi / 2},
      {{1e-12, 0, 0}, AzimuthForm::kOfPlane, 2 * kPi, 0},  // too short for an azimuth, not zero
      {{1, 1, 0}, AzimuthForm::kTurnOntoX, -kPi / 4, 0},
      {{-1, 1, 0}, AzimuthForm::kTurnOntoX, 5 * kPi / 4, 0},
      {{0, 1, 0}, AzimuthForm::kTurnOntoX, -right, 0},
      {{0, -1, 0}, AzimuthForm::kTurnOntoX, right, 0},
      {{0, 0, 3}, AzimuthForm::kTurnOntoX, 0, right},
      {{0, 0, -3}, AzimuthForm::kTurnOntoX, 0, -right},
      {{1, 0, -1}, AzimuthForm::kTurnOntoX, 0, -kPi / 4},
  };
  for (const Case& c : cases) {
    const auto a = DirectionAngles(c.v, c.form);
    ASSERT_TRUE(a.has_value()) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_NEAR(a->azimuth, c.azimuth, 1e-15) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_NEAR(a->elevation, c.elevation, 1e-15) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
  // The turn form's angles carry the vector onto +x: Rz by the azimuth, then Ry by the elevation.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int i = 0; i < 100; ++i) {
    const Vec3d v{value(rng), value(rng), value(rng)};
    const auto a = DirectionAngles(v, AzimuthForm::kTurnOntoX);
    ASSERT_TRUE(a.has_value());
    const Mat3d about_z = Mat3d::Rotation({0, 0, 1}, a->azimuth);
    // The order matters: the turn about z first brings the vector into the xz plane, and only then
    // can a turn about y lay it on x. A positive turn about y carries z to x, so a vector pointing
    // up has a positive elevation.
    const Vec3d onto = Mat3d::Rotation({0, 1, 0}, a->elevation) * (about_z * v);
    ExpectNear(onto, {math::Norm(v), 0, 0}, 1e-12);
  }
  for (const AzimuthForm form : {AzimuthForm::kOfPlane, AzimuthForm::kTurnOntoX}) {
    EXPECT_FALSE(DirectionAngles(Vec3d{}, form).has_value());
    // Negative zeros equal zero but can change the result of atan2, so they are tried separately.
    // The refusal is for the zero vector alone: the 1e-12 vector in the table above gets its
    // angles.
    EXPECT_FALSE(DirectionAngles(Vec3d{-0.0, 0.0, -0.0}, form).has_value());
  }
}

TEST(Miller, ReciprocalVectorIsTheSumOfTheReciprocalAxes) {
  // Columns a*, b*, c* of a hexagonal-like cell, by hand.
  const Mat3d basis = Mat3d::FromColumns({1, 0, 0}, {0.5, 2, 0}, {0, 0, 3});
  // 1 (1, 0, 0) + 2 (0.5, 2, 0) - 1 (0, 0, 3) = (2, 4, -3). The axes are the columns of the basis;
  // taken as rows they would give (2, 4, -3) only by accident of the numbers, not by the rule.
  EXPECT_EQ(math::ReciprocalVector(basis, (Miller{1, 2, -1})), (Vec3d{2, 4, -3}));
  EXPECT_EQ((-Miller{1, -2, 3}), (Miller{-1, 2, -3}));
  EXPECT_NE((Miller{1, 0, 0}), (Miller{0, 1, 0}));
}

}  // namespace
