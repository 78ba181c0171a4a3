// Tests of the crystal metric, rotations, reflection, projection and spacing routines.
#include "geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace backlaue;

namespace {

// The braces widen each float to double before the multiplication, so products and sum are formed
// in double. The checks then add next to no round-off of their own to that of the float routines
// under test.
double Dot(const math::Vec3f& u, const math::Vec3f& v) {
  return double{u[0]} * v[0] + double{u[1]} * v[1] + double{u[2]} * v[2];
}
double Norm(const math::Vec3f& v) { return std::sqrt(Dot(v, v)); }

// The tolerance is absolute and applies to each component alone, so callers scale it to the size
// of the vector they expect. EXPECT rather than ASSERT lets one failure show all three components.
void ExpectNear3(const math::Vec3f& actual, const math::Vec3f& expected, double tolerance) {
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
  }
}

// A random cell whose angles admit a real cell (the crystal dialogue refuses the others).
struct Cell {
  math::Vec3f lengths;
  // In degrees and in the order gamma, beta, alpha: the angle between a and b comes first. A
  // hexagonal cell is therefore {120, 90, 90} and a monoclinic one {90, beta, 90}.
  math::Vec3f angles;
};
Cell RandomCell(std::mt19937& rng) {
  std::uniform_real_distribution<float> length(2.0f, 15.0f);
  std::uniform_real_distribution<float> angle(50.0f, 130.0f);
  for (;;) {
    // Braced initialisers are evaluated from left to right, so the six draws keep a fixed order
    // and a seed gives the same cells again. A constructor call in parentheses would not promise
    // that order.
    Cell cell{{length(rng), length(rng), length(rng)}, {angle(rng), angle(rng), angle(rng)}};
    const double g = cell.angles[0] * kDegToRad, bt = cell.angles[1] * kDegToRad,
                 al = cell.angles[2] * kDegToRad;
    // The y component of the unit vector along c, the same quantity as cy in DirectBasis.
    const double p = (std::cos(al) - std::cos(bt) * std::cos(g)) / std::sin(g);
    // The left side is the squared z component of the unit vector along c. Asking for more than
    // 0.05, not just more than 0, keeps that component above about 0.22, so nearly flat cells,
    // whose small volume would magnify float round-off, do not reach the tests.
    if (std::sin(bt) * std::sin(bt) - p * p > 0.05) return cell;
  }
}

// Direct basis vectors in the crystal frame: a along x, b in the xy plane, c with z > 0.
std::array<math::Vec3f, 3> DirectBasis(const Cell& cell) {
  const double a = cell.lengths[0], b = cell.lengths[1], c = cell.lengths[2];
  const double g = cell.angles[0] * kDegToRad, bt = cell.angles[1] * kDegToRad,
               al = cell.angles[2] * kDegToRad;
  // Follows from b . c = bc cos(alpha): with b along (cos g, sin g, 0) and c starting with
  // cos(bt), the y component must satisfy cos(g) cos(bt) + sin(g) cy = cos(al).
  const double cy = (std::cos(al) - std::cos(bt) * std::cos(g)) / std::sin(g);
  // What is left of the unit length goes to z. The radicand is the value RandomCell compares with
  // 0.05, so for its cells the root is real; a cell from elsewhere must meet the same condition or
  // the result is NaN.
  const double cz = std::sqrt(1.0 - std::cos(bt) * std::cos(bt) - cy * cy);
  return {
      math::Vec3f{static_cast<float>(a), 0.0f, 0.0f},
      math::Vec3f{static_cast<float>(b * std::cos(g)), static_cast<float>(b * std::sin(g)), 0.0f},
      math::Vec3f{static_cast<float>(c * std::cos(bt)), static_cast<float>(c * cy),
                  static_cast<float>(c * cz)}};
}

TEST(RotateVector, TurnsAboutEachAxisInOrder) {
  struct Case {
    // The angles are in degrees and belong to z, y and x in that order. The single-axis cases fix
    // the sense of each turn as right-handed: 90 about y takes +x to -z.
    math::Vec3f angles, in, out;
  };
  const Case cases[] = {
      {{90, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 90}, {0, 1, 0}, {0, 0, 1}},
      // z first, then y, then x: (1,0,0) -> (0,1,0) -> (0,1,0) -> (0,0,1).
      {{90, 90, 90}, {1, 0, 0}, {0, 0, 1}},
      {{180, 0, 0}, {1, 2, 3}, {-1, -2, 3}},
  };
  for (const Case& c : cases) {
    math::Vec3f v = c.in;
    v = RotateVector(c.angles, v);
    ExpectNear3(v, c.out, 1e-6);
  }
}

// For a cube of edge a the volume is a^3 and the reciprocal vector is (h, k, l) / a, which leaves
// a^2 (h, k, l). With a = 4.05 the factor is 16.4025, so (-2, 3, 5) becomes (-32.805, 49.2075,
// 82.0125).
TEST(IndicesToCartesian, CubicCellGivesSquareOfTheEdgeTimesIndices) {
  const math::Vec3f lengths{4.05f, 4.05f, 4.05f}, angles{90, 90, 90};
  for (const math::Vec3f hkl :
       {math::Vec3f{1, 0, 0}, math::Vec3f{1, 1, 1}, math::Vec3f{-2, 3, 5}}) {
    math::Vec3f v = hkl;
    v = IndicesToCartesian(lengths, angles, v);
    const float a2 = 4.05f * 4.05f;
    ExpectNear3(v, {a2 * hkl[0], a2 * hkl[1], a2 * hkl[2]}, 1e-4);
  }
}

// The vector is Vcell times the reciprocal-lattice vector, so its products with the direct basis
// vectors are Vcell h, Vcell k, Vcell l, and its length over Vcell is 1/d.
TEST(IndicesToCartesian, IsTheVolumeTimesTheReciprocalVectorOnRandomCells) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> index(-9, 9);
  for (int trial = 0; trial < 200; ++trial) {
    const Cell cell = RandomCell(rng);
    const auto basis = DirectBasis(cell);
    // The triple product a . (b x c), taken from the basis vectors and not from a formula in the
    // angles, so it is a check independent of the routine.
    const double volume =
        std::fabs(Dot(basis[0], {basis[1][1] * basis[2][2] - basis[1][2] * basis[2][1],
                                 basis[1][2] * basis[2][0] - basis[1][0] * basis[2][2],
                                 basis[1][0] * basis[2][1] - basis[1][1] * basis[2][0]}));
    const int h = index(rng), k = index(rng), l = index(rng);
    // The indices 0 0 0 give a zero vector, and the division by Norm(v) below would have no
    // meaning.
    if (h == 0 && k == 0 && l == 0) continue;
    math::Vec3f v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
    v = IndicesToCartesian(cell.lengths, cell.angles, v);
    // This is a thousandth of the volume. Since the products below are the volume times an index,
    // it allows each index an error of 0.001 whatever the size of the cell.
    const double tolerance = 1e-4 * volume * 10;
    EXPECT_NEAR(Dot(v, basis[0]), volume * h, tolerance);
    EXPECT_NEAR(Dot(v, basis[1]), volume * k, tolerance);
    EXPECT_NEAR(Dot(v, basis[2]), volume * l, tolerance);
    const float d = SpacingTriclinic(static_cast<int16_t>(h), static_cast<int16_t>(k),
                                     static_cast<int16_t>(l), cell.lengths, cell.angles);
    EXPECT_NEAR(volume / Norm(v), d, 1e-4 * d);
  }
}

// The indices are real numbers here, not integers, so the round trip also shows that neither
// direction rounds to whole indices. The tolerance 2e-4 * 20 = 0.004 is scaled to the largest
// index drawn.
TEST(CartesianToIndices, InvertsIndicesToCartesianOnRandomCells) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> index(-20.0f, 20.0f);
  for (int trial = 0; trial < 500; ++trial) {
    const Cell cell = RandomCell(rng);
    const math::Vec3f hkl{index(rng), index(rng), index(rng)};
    math::Vec3f v = hkl;
    v = IndicesToCartesian(cell.lengths, cell.angles, v);
    v = CartesianToIndices(v, cell.lengths, cell.angles);
    ExpectNear3(v, hkl, 2e-4 * 20);
  }
}

TEST(VectorToAngles, GivesTheTurnsOntoPlusX) {
  struct Case {
    math::Vec3f v;
    // The turns in degrees about z and then about y, as RotateVector takes them. The vector (-1,
    // 1, 0) lies at 135 degrees from +x and would need -135; the expected 225 is the same turn,
    // written in the range from -90 up to but not including 270.
    float a1, a2;
  };
  const Case cases[] = {
      {{0, 1, 0}, -90, 0},  {{0, -1, 0}, 90, 0}, {{-1, 0, 0}, 180, 0}, {{0, 0, 1}, 0, 90},
      {{0, 0, -1}, 0, -90}, {{1, 1, 0}, -45, 0}, {{-1, 1, 0}, 225, 0}, {{1, 0, 1}, 0, 45},
  };
  for (const Case& c : cases) {
    const math::Vec3f angles = VectorToAngles(c.v);
    EXPECT_NEAR(angles[0], c.a1, 1e-5);
    EXPECT_NEAR(angles[1], c.a2, 1e-5);
    EXPECT_EQ(angles[2], 0.0f);  // no third turn
  }
}

TEST(VectorToAngles, RotateVectorThenCarriesTheVectorOntoPlusX) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> component(-5.0f, 5.0f);
  for (int trial = 0; trial < 300; ++trial) {
    math::Vec3f v{component(rng), component(rng), component(rng)};
    // With x zero the quotient y / x does not exist, and the sign of y alone decides between -90
    // and 90. Random draws would hardly ever hit this case, so every tenth trial forces it.
    if (trial % 10 == 0) v[0] = 0.0f;  // the vertical plane through y and z
    const math::Vec3f angles = VectorToAngles(v);
    EXPECT_GE(angles[0], -90.0f);
    EXPECT_LT(angles[0], 270.0f);
    EXPECT_LE(std::fabs(angles[1]), 90.0f);
    const double length = Norm(v);
    // The order matters: the turn about z first brings the vector into the half plane of +x and z,
    // and only then can the turn about y lay it on +x. Length is kept, so x must end up as the old
    // norm.
    v = RotateVector({angles[0], angles[1], 0.0f}, v);
    ExpectNear3(v, {static_cast<float>(length), 0, 0}, 1e-5 * 10);
  }
}

TEST(RotateAboutAxis, TurnsCounterClockwiseSeenFromTheAxisTip) {
  struct Case {
    math::Vec3f v, axis;
    float angle;
    math::Vec3f out;
  };
  // RotateAboutAxis takes radians, unlike RotateVector, which takes degrees.
  const float half_pi = 1.5707963705f, pi = 3.14159265f;
  // Several axes are not of unit length, such as (0, 0, -3), so only their direction may count.
  // The half turn about (-1, 0, 1) can be checked by hand as 2u(u . v) - v: (1, 0, -1) - (1, 0, 0)
  // = (0, 0, -1).
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}, half_pi, {0, 1, 0}}, {{0, 1, 0}, {-1, 0, 0}, half_pi, {0, 0, -1}},
      {{1, 0, 0}, {-1, 0, 1}, pi, {0, 0, -1}},    {{1, 0, 0}, {0, 0, -3}, half_pi, {0, -1, 0}},
      {{0, 0, 1}, {0, 2, 0}, half_pi, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    math::Vec3f v = c.v;
    const float angle = c.angle;
    v = RotateAboutAxis(v, c.axis, angle);
    ExpectNear3(v, c.out, 1e-6);
  }
}

// Rodrigues' rotation formula as an independent oracle.
TEST(RotateAboutAxis, AgreesWithRodriguesFormula) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> component(-3.0f, 3.0f);
  // A little more than one full turn either way, so negative angles and angles beyond 2 pi are
  // covered too.
  std::uniform_real_distribution<float> turn(-6.3f, 6.3f);
  for (int trial = 0; trial < 300; ++trial) {
    const math::Vec3f v{component(rng), component(rng), component(rng)};
    math::Vec3f axis{component(rng), component(rng), component(rng)};
    if (trial % 7 == 0) axis[0] = 0.0f;
    const float t = turn(rng);
    const double n = Norm(axis);
    // The formula holds only for a unit axis, so the oracle normalises its own copy. The routine
    // gets the axis as drawn and has to allow for its length itself.
    const math::Vec3f u{static_cast<float>(axis[0] / n), static_cast<float>(axis[1] / n),
                        static_cast<float>(axis[2] / n)};
    const math::Vec3f cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
    const double c = std::cos(t), s = std::sin(t), uv = Dot(u, v);
    math::Vec3f expected{};
    for (size_t i = 0; i < 3; ++i) {
      // The part of v across the axis turns through cos and sin, while the part along it stays.
      // For t = 0 only v is left; for t = pi the sum becomes 2u(u . v) - v.
      expected[i] = static_cast<float>(v[i] * c + cross[i] * s + u[i] * uv * (1 - c));
    }
    math::Vec3f rotated = v;
    rotated = RotateAboutAxis(rotated, axis, t);
    ExpectNear3(rotated, expected, 1e-5);
  }
}

TEST(InverseOfFloatMatrix, ProductWithTheOriginalIsTheIdentity) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> entry(-4.0f, 4.0f);
  // The inverse of a diagonal matrix holds the reciprocals of its entries, 1/2, 1/4 and -2, which
  // can be checked without a product.
  const math::Mat3f fixed = math::Mat3f::FromRows({2, 0, 0}, {0, 4, 0}, {0, 0, -0.5f});
  const std::optional<math::Mat3f> inverse = math::Inverse(fixed);
  // Inverse returns an optional, and reading an empty one is undefined, so the test must stop here
  // and not go on as EXPECT would.
  ASSERT_TRUE(inverse.has_value());
  EXPECT_FLOAT_EQ((*inverse)[0][0], 0.5f);
  EXPECT_FLOAT_EQ((*inverse)[1][1], 0.25f);
  EXPECT_FLOAT_EQ((*inverse)[2][2], -2.0f);
  for (int trial = 0; trial < 200; ++trial) {
    math::Mat3f m{};
    for (auto& row : m.m)
      for (auto& e : row) e = entry(rng);
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The error of an inverse grows as the determinant shrinks, and the fixed tolerance of 1e-4
    // suits only matrices well away from singular.
    if (std::fabs(det) < 0.5) continue;  // keep the float round-off small
    const std::optional<math::Mat3f> inv = math::Inverse(m);
    ASSERT_TRUE(inv.has_value());
    const math::Mat3f identity = m * *inv;
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(identity[i][j], i == j ? 1.0 : 0.0, 1e-4);
  }
}

TEST(DiffractedDirection, ReflectsTheIncidentBeamOrRejectsThePlane) {
  struct Case {
    math::Vec3f normal, ray;
  };
  // The beam runs along +x, and for a unit normal n the ray is 2(n . x)n - x. For (2, 0, -1) that
  // is 0.8 (2, 0, -1) - (1, 0, 0) = (0.6, 0, -0.8). Normals whose x is 0 or 1e-9 belong to planes
  // parallel to the beam: they expect the fixed value (0, -1, 0), not the (-1, 0, 0) the formula
  // would give. A tiny y or z, by contrast, must not lead to a rejection.
  const Case cases[] = {
      {{1, 0, 0}, {1, 0, 0}},  {{1, 1, 0}, {0, 1, 0}},         {{-1, 1, 0}, {0, -1, 0}},
      {{0, 1, 1}, {0, -1, 0}}, {{1e-9f, 1, 1}, {0, -1, 0}},    {{3, 1e-9f, -1e-9f}, {1, 0, 0}},
      {{1, 0, 1}, {0, 0, 1}},  {{2, 0, -1}, {0.6f, 0, -0.8f}},
  };
  for (const Case& c : cases) {
    math::Vec3f v = c.normal;
    v = DiffractedDirection(v);
    ExpectNear3(v, c.ray, 1e-6);
  }
}

// The reflected ray solves the linear system "n . r = nx, and r, n and the beam axis are
// coplanar"; build that system, solve it with the inverse and compare.
TEST(DiffractedDirection, SolvesTheCoplanaritySystem) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> component(-2.0f, 2.0f);
  // Keeps x of the normal well above zero, so the planes are ones that reflect and the division by
  // nx below stays moderate.
  std::uniform_real_distribution<float> positive(0.2f, 2.0f);
  for (int trial = 0; trial < 300; ++trial) {
    const float nx = positive(rng), ny = component(rng);
    const float nz = trial % 10 == 0 ? 0.0f : component(rng);
    // The systems divide by nz, or by ny when nz is zero. Small divisors would make large entries
    // and lose digits in float; an exact zero in nz is let through because it has a system of its
    // own.
    if (std::fabs(ny) < 0.1f || (nz != 0.0f && std::fabs(nz) < 0.1f)) continue;
    math::Mat3f m{};
    math::Vec3f w{};
    if (nz != 0.0f) {
      // The first row says n . r = nx, the last that y : z of the ray equals ny : nz, and the
      // middle one, with e, that (x + 1) / nx = z / nz. For n = (1, 1, 1), e is 2 and the solution
      // is (-1/3, 2/3, 2/3).
      const float e = ny * ny / (nz * nx) + nz / nx;
      m = {{{nx, ny, nz}, {e, -ny / nz, -1.0f}, {0.0f, 1.0f, -ny / nz}}};
      w = {nx, -e, 0.0f};
    } else {
      // Without a z component the ray stays in the xy plane, so the last row just sets z to 0. For
      // n = (1, 1, 0) the others read x + y = 1 and x - y = -1, which gives (0, 1, 0).
      m = {{{nx, ny, 0.0f}, {1.0f, -nx / ny, 0.0f}, {0.0f, 0.0f, 1.0f}}};
      w = {nx, -1.0f, 0.0f};
    }
    const std::optional<math::Mat3f> inverse = math::Inverse(m);
    ASSERT_TRUE(inverse.has_value());
    m = *inverse;
    math::Vec3f expected{};
    for (size_t i = 0; i < 3; ++i) expected[i] = m[i][0] * w[0] + m[i][1] * w[1] + m[i][2] * w[2];
    math::Vec3f v{nx, ny, nz};
    v = DiffractedDirection(v);
    ExpectNear3(v, expected, 2e-4);
    // The length is checked on its own and more tightly than the components, whose tolerance has
    // to absorb the round-off of the solved system.
    EXPECT_NEAR(Norm(v), 1.0, 1e-6);
  }
}

TEST(ProjectToPattern, MapsTheRayToAWindowPixelOrZero) {
  struct Case {
    math::Vec3f ray;
    float distance;
    // Only px tells whether there is a spot: py can hold a proper coordinate even when the ray
    // misses the window, so it must not be used as the test.
    float px, py;  // px 0: no spot
  };
  // The straight beam lands on (540, 180) at either distance. Elsewhere the offset is distance * y
  // / x or distance * z / x times about 19.634 pixels, with +y to the left and +z upwards: (1, 0,
  // 1) at 5 gives 180 - 98.17 = 81.83. The ray (1e-9, 0, 0) would also reach the centre by that
  // rule, yet zeros are expected, so an x that small counts as not going forward.
  const Case cases[] = {
      {{1, 0, 0}, 3.0f, 540.0f, 180.0f},
      {{1, 0, 0}, 20.0f, 540.0f, 180.0f},
      {{1, -0.1f, 0}, 3.0f, 545.890111f, 180.0f},
      {{1, 0, 0.1f}, 3.0f, 540.0f, 174.109889f},
      {{1, -2, 0}, 3.0f, 0.0f, 180.0f},        // px right of 630; py is still written
      {{1, 0.5f, 0}, 10.0f, 0.0f, 180.0f},     // px left of 450
      {{1, 0, 1}, 5.0f, 540.0f, 81.8314776f},  // near the top edge, inside
      {{1, 0, 1}, 7.0f, 0.0f, 42.5640686f},    // above the window
      {{1, 0, -1}, 7.0f, 0.0f, 317.435931f},   // below the window
      {{-1, 0, 0}, 3.0f, 0.0f, 0.0f},          // towards the source: no point at all
      {{1e-9f, 0, 0}, 3.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const Pixel2 pixel = ProjectToPattern(c.ray, c.distance);
    EXPECT_NEAR(pixel[0], c.px, 1e-4) << c.ray[0] << " " << c.ray[1] << " " << c.ray[2];
    EXPECT_NEAR(pixel[1], c.py, 1e-3) << c.ray[0] << " " << c.ray[1] << " " << c.ray[2];
  }
}

enum Routine { kOrthogonal, kHexagonal, kMonoclinic, kTriclinic };
struct SpacingCase {
  Routine routine;
  math::Vec3f lengths, angles;
  int16_t h, k, l;
  double d;
};

// Produced by: /usr/bin/python3 tools/reference/spacings_cctbx.py (cctbx uctbx.unit_cell.d).
const SpacingCase kCctbxSpacings[] = {
    {kOrthogonal, {4.05f, 4.05f, 4.05f}, {90.0f, 90.0f, 90.0f}, 1, 1, 1, 2.338268590},
    {kOrthogonal, {4.05f, 4.05f, 4.05f}, {90.0f, 90.0f, 90.0f}, 2, 0, 0, 2.025000000},
    {kOrthogonal, {4.05f, 4.05f, 4.05f}, {90.0f, 90.0f, 90.0f}, 3, -1, 1, 1.221120946},
    {kOrthogonal, {4.05f, 4.05f, 4.05f}, {90.0f, 90.0f, 90.0f}, 0, 0, 7, 0.578571429},
    {kOrthogonal, {3.9f, 3.9f, 5.1f}, {90.0f, 90.0f, 90.0f}, 1, 0, 1, 3.097995549},
    {kOrthogonal, {3.9f, 3.9f, 5.1f}, {90.0f, 90.0f, 90.0f}, -2, 1, 3, 1.217385025},
    {kOrthogonal, {3.9f, 3.9f, 5.1f}, {90.0f, 90.0f, 90.0f}, 0, 0, 1, 5.100000000},
    {kOrthogonal, {4.2f, 5.7f, 7.3f}, {90.0f, 90.0f, 90.0f}, 1, 2, 3, 1.693477387},
    {kOrthogonal, {4.2f, 5.7f, 7.3f}, {90.0f, 90.0f, 90.0f}, -3, 0, 2, 1.307144795},
    {kOrthogonal, {4.2f, 5.7f, 7.3f}, {90.0f, 90.0f, 90.0f}, 0, 5, -1, 1.126348423},
    {kHexagonal, {3.21f, 3.21f, 5.21f}, {120.0f, 90.0f, 90.0f}, 1, 0, 0, 2.779941546},
    {kHexagonal, {3.21f, 3.21f, 5.21f}, {120.0f, 90.0f, 90.0f}, 1, 1, 0, 1.605000000},
    {kHexagonal, {3.21f, 3.21f, 5.21f}, {120.0f, 90.0f, 90.0f}, -1, 2, 3, 1.178708789},
    {kHexagonal, {3.21f, 3.21f, 5.21f}, {120.0f, 90.0f, 90.0f}, 2, -1, -4, 1.011370181},
    {kMonoclinic, {5.1f, 6.3f, 7.4f}, {90.0f, 103.5f, 90.0f}, 1, 0, 1, 3.699618349},
    {kMonoclinic, {5.1f, 6.3f, 7.4f}, {90.0f, 103.5f, 90.0f}, -1, 0, 1, 4.617940175},
    {kMonoclinic, {5.1f, 6.3f, 7.4f}, {90.0f, 103.5f, 90.0f}, 2, 3, -4, 1.297761655},
    {kMonoclinic, {5.1f, 6.3f, 7.4f}, {90.0f, 103.5f, 90.0f}, 0, 1, 0, 6.300000000},
    {kTriclinic, {5.43f, 5.43f, 5.43f}, {58.0f, 58.0f, 58.0f}, 1, 0, 0, 4.319847231},
    {kTriclinic, {5.43f, 5.43f, 5.43f}, {58.0f, 58.0f, 58.0f}, 1, 1, 1, 4.499412296},
    {kTriclinic, {5.43f, 5.43f, 5.43f}, {58.0f, 58.0f, 58.0f}, -1, 1, 0, 2.632516238},
    {kTriclinic, {5.43f, 5.43f, 5.43f}, {58.0f, 58.0f, 58.0f}, 2, -3, 1, 0.994997613},
    {kTriclinic, {5.1f, 6.2f, 7.3f}, {95.5f, 101.2f, 83.4f}, 1, 0, 0, 4.988611644},
    {kTriclinic, {5.1f, 6.2f, 7.3f}, {95.5f, 101.2f, 83.4f}, 0, 1, 0, 6.141356446},
    {kTriclinic, {5.1f, 6.2f, 7.3f}, {95.5f, 101.2f, 83.4f}, 1, -2, 3, 1.639690444},
    {kTriclinic, {5.1f, 6.2f, 7.3f}, {95.5f, 101.2f, 83.4f}, -3, 1, 2, 1.620957332},
};

// Passes a table row to the routine made for its cell type; the orthogonal and hexagonal ones need
// no angles because their cell type fixes them.
float Spacing(const SpacingCase& c) {
  switch (c.routine) {
    case kOrthogonal:
      return SpacingOrthogonal(c.h, c.k, c.l, c.lengths);
    case kHexagonal:
      return SpacingHexagonal(BravaisLattice::kPrimitive, c.h, c.k, c.l, c.lengths);
    case kMonoclinic:
      return SpacingMonoclinic(c.h, c.k, c.l, c.lengths, c.angles);
    case kTriclinic:
      return SpacingTriclinic(c.h, c.k, c.l, c.lengths, c.angles);
  }
  // Reached only if the routine holds none of the four enumerators. The reference spacings are
  // positive, so 0 would fail the comparison.
  return 0.0f;
}

TEST(Spacings, AgreeWithCctbx) {
  for (const SpacingCase& c : kCctbxSpacings) {
    // The tolerance is relative, since the spacings run from about 0.58 to 6.3. At 2e-6 it is some
    // seventeen times the float epsilon, so an extra rounding step in a routine can already show
    // here.
    EXPECT_NEAR(Spacing(c), c.d, 2e-6 * c.d)
        << c.routine << ": " << c.h << " " << c.k << " " << c.l;
    // The general routine gives the same for every cell.
    EXPECT_NEAR(SpacingTriclinic(c.h, c.k, c.l, c.lengths, c.angles), c.d, 2e-6 * c.d);
  }
}

TEST(Spacings, SpecialCellsOfTheGeneralRoutineMatchTheirOwnRoutines) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> index(-12, 12);
  std::uniform_real_distribution<float> length(2.0f, 12.0f);
  // Stays at least 5 degrees away from 90, so the term in cos(beta) counts and a monoclinic
  // routine that dropped it would not pass.
  std::uniform_real_distribution<float> angle(95.0f, 125.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const int16_t h = static_cast<int16_t>(index(rng)), k = static_cast<int16_t>(index(rng)),
                  l = static_cast<int16_t>(index(rng));
    if (h == 0 && k == 0 && l == 0) continue;
    const float a = length(rng), b = length(rng), c = length(rng);
    const float orthogonal = SpacingOrthogonal(h, k, l, {a, b, c});
    EXPECT_NEAR(SpacingTriclinic(h, k, l, {a, b, c}, {90, 90, 90}), orthogonal, 1e-5 * orthogonal);
    const float hexagonal =
        SpacingHexagonal(BravaisLattice::kRhombohedralOnHexagonal, h, k, l, {a, a, c});
    EXPECT_NEAR(SpacingTriclinic(h, k, l, {a, a, c}, {120, 90, 90}), hexagonal, 1e-5 * hexagonal);
    const math::Vec3f monoclinic_angles{90.0f, angle(rng), 90.0f};
    const float monoclinic = SpacingMonoclinic(h, k, l, {a, b, c}, monoclinic_angles);
    EXPECT_NEAR(SpacingTriclinic(h, k, l, {a, b, c}, monoclinic_angles), monoclinic,
                1e-5 * monoclinic);
  }
}

}  // namespace
