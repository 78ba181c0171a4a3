// The misorientation of two grains and its twin law, against hand values of the textbook list of
// coincidence rotations of cubic lattices and of the common half-turn twins.
#include "solutions/misorientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/angles.h"
#include "identify/laue_group.h"

using namespace backlaue;

namespace {

CrystalDefinition Cell(CrystalSystem system, BravaisLattice lattice, math::Vec3f lengths,
                       math::Vec3f angles) {
  CrystalDefinition c;
  c.system = system;
  c.lattice = lattice;
  c.lengths = lengths;
  c.angles = angles;
  c.distance = 3.0f;
  return c;
}

// The Cartesian vector of the lattice direction [u v w].
math::Vec3d Direction(const CrystalDefinition& crystal, const std::array<int, 3>& t) {
  return *math::Inverse(math::Transpose(CellMatrix(crystal))) *
         math::Vec3d{double(t[0]), double(t[1]), double(t[2])};
}

math::Mat3d RandomRotation(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(-1.0, 1.0);
  return math::Mat3d::Rotation({x(rng), x(rng), x(rng)}, 3.0 * x(rng));
}

// A coincidence rotation of the cubic lattice: angle 2 atan(n sqrt(N) / m) about [u v w] of
// N = u^2 + v^2 + w^2; Sigma is m^2 + N n^2 with the factors 2 taken out. The angles and axes
// are those of the smallest angle in the textbook list.
struct CslCase {
  std::array<int, 3> axis;
  int m, n;
  int sigma;
  double textbook_degrees;
};
const CslCase kCslCases[] = {
    {{1, 1, 1}, 3, 1, 3, 60.00}, {{1, 0, 0}, 3, 1, 5, 36.87},  {{1, 1, 1}, 5, 1, 7, 38.21},
    {{1, 1, 0}, 4, 1, 9, 38.94}, {{1, 1, 0}, 3, 1, 11, 50.48}, {{1, 0, 0}, 5, 1, 13, 22.62},
};

TEST(Misorientation, CoincidenceRotationsOfTheCubicListGiveTheirSigmaAngleAndAxis) {
  const CrystalDefinition fcc = Cell(CrystalSystem::kCubic, BravaisLattice::kFaceCentred,
                                     {4.05f, 4.05f, 4.05f}, {90, 90, 90});
  const LaueGroup group = CrystalLaueGroup(fcc);
  unsigned seed = 1;
  for (const CslCase& c : kCslCases) {
    const math::Vec3d axis = Direction(fcc, c.axis);
    const double angle =
        2.0 *
        std::atan(c.n *
                  math::Norm(math::Vec3d{double(c.axis[0]), double(c.axis[1]), double(c.axis[2])}) /
                  c.m);
    const math::Mat3d u1 = RandomRotation(seed++);
    // Grain 2 as the indexing may report it: any equivalent of the rotated grain.
    const math::Mat3d& symmetry = group.rotations[seed % group.rotations.size()];
    const math::Mat3d u2 = (u1 * math::Mat3d::Rotation(axis, angle)) * symmetry;
    const Misorientation m = GrainMisorientation(u1, u2, group, fcc);
    EXPECT_NEAR(m.angle_degrees, c.textbook_degrees, 0.005) << "Sigma " << c.sigma;
    ASSERT_TRUE(m.whole_direction) << "Sigma " << c.sigma;
    EXPECT_EQ(*m.whole_direction, c.axis) << "Sigma " << c.sigma;
    EXPECT_EQ(CoincidenceSigma(m.rotation, 0.5), c.sigma);
    const auto twin = FindTwinLaw(u1, u2, group, fcc);
    ASSERT_TRUE(twin) << "Sigma " << c.sigma;
    EXPECT_EQ(twin->sigma, c.sigma);
    EXPECT_EQ(TwinLawText(*twin, fcc), "Sigma " + std::to_string(c.sigma));
  }
}

TEST(Misorientation, SigmaThreeReadsAsTheTwinOfTheFilm) {
  const CrystalDefinition fcc = Cell(CrystalSystem::kCubic, BravaisLattice::kFaceCentred,
                                     {4.05f, 4.05f, 4.05f}, {90, 90, 90});
  const LaueGroup group = CrystalLaueGroup(fcc);
  const math::Mat3d u1 = RandomRotation(5);
  // 60 + x degrees about [1 1 1] is 60 - x about it after the threefold turn.
  const math::Mat3d u2 = u1 * math::Mat3d::Rotation({1.0, 1.0, 1.0}, 60.03 * kDegToRad);
  EXPECT_EQ(MisorientationText(GrainMisorientation(u1, u2, group, fcc)),
            "59.97 degrees about [1 1 1]");
  // A measured twin is a little off the exact rotation: its axis a third of a degree.
  const math::Mat3d u3 = u1 * math::Mat3d::Rotation({1.0, 1.0, 1.01}, 60.0 * kDegToRad);
  const auto twin = FindTwinLaw(u1, u3, group, fcc);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->sigma, 3);
  // Two degrees off is another relation.
  EXPECT_FALSE(
      FindTwinLaw(u1, u1 * math::Mat3d::Rotation({1.0, 1.0, 1.0}, 62.0 * kDegToRad), group, fcc));
}

TEST(Misorientation, ARotationOffEveryCoincidenceIsNoTwinAndKeepsItsRealAxis) {
  const CrystalDefinition fcc = Cell(CrystalSystem::kCubic, BravaisLattice::kFaceCentred,
                                     {4.05f, 4.05f, 4.05f}, {90, 90, 90});
  const LaueGroup group = CrystalLaueGroup(fcc);
  const math::Mat3d u1 = RandomRotation(9);
  // 33 degrees about [1 0 0] lies between Sigma 5 (36.87) and Sigma 53 (31.89).
  const math::Mat3d u2 = u1 * math::Mat3d::Rotation({1.0, 0.0, 0.0}, 33.0 * kDegToRad);
  EXPECT_FALSE(FindTwinLaw(u1, u2, group, fcc));
  EXPECT_EQ(CoincidenceSigma(math::Transpose(u1) * u2, 0.5), 0);
  // An axis that no small whole direction meets within half a degree keeps its real indices.
  const math::Mat3d u3 = u1 * math::Mat3d::Rotation({0.9134, 0.3711, 0.1667}, 20.0 * kDegToRad);
  const Misorientation m = GrainMisorientation(u1, u3, group, fcc);
  EXPECT_NEAR(m.angle_degrees, 20.0, 1e-6);
  if (!m.whole_direction) {
    EXPECT_EQ(MisorientationText(m), "20.00 degrees about [1.000 0.406 0.183]");
  }
  EXPECT_NEAR(m.direction[1], 0.3711 / 0.9134, 1e-3);
}

// Half turns of other lattices: the twin of rutile on (1 0 1); the tension twin of magnesium on
// (1 0 -1 2), a compound twin, which is the same as the half turn about its shear direction
// [1 0 -1 -1] (the equivalent [1 -1 1] on three axes, the smaller indices); and a half turn
// that the lattice's own symmetry holds, which is no misorientation.
struct HalfTurnCase {
  const char* name;
  CrystalDefinition crystal;
  std::array<int, 3> indices;
  bool plane_normal;
  const char* text;  // the twin law; empty: none
  double degrees;    // the smallest angle of the misorientation
};

TEST(Misorientation, HalfTurnsAboutLowIndexDirectionsAndPlaneNormalsAreTwinLaws) {
  const HalfTurnCase cases[] = {
      {"rutile (1 0 1)",
       Cell(CrystalSystem::kTetragonal, BravaisLattice::kPrimitive, {4.594f, 4.594f, 2.959f},
            {90, 90, 90}),
       {1, 0, 1},
       true,
       "180 degrees about the normal of (1 0 1)",
       65.6},
      {"magnesium (1 0 -1 2)",
       Cell(CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, {3.209f, 3.209f, 5.211f},
            {120, 90, 90}),
       {1, 0, 2},
       true,
       "180 degrees about [1 -1 1]",
       86.3},
      {"tetragonal [1 1 0]",
       Cell(CrystalSystem::kTetragonal, BravaisLattice::kPrimitive, {4.0f, 4.0f, 6.0f},
            {90, 90, 90}),
       {1, 1, 0},
       false,
       "",
       0.0},
  };
  for (const HalfTurnCase& c : cases) {
    const LaueGroup group = CrystalLaueGroup(c.crystal);
    const math::Vec3d t{double(c.indices[0]), double(c.indices[1]), double(c.indices[2])};
    const math::Vec3d axis =
        c.plane_normal ? CellMatrix(c.crystal) * t : Direction(c.crystal, c.indices);
    const math::Mat3d u1 = RandomRotation(11);
    const math::Mat3d u2 = u1 * (math::Mat3d::Rotation(axis, std::acos(-1.0)));
    const Misorientation m = GrainMisorientation(u1, u2, group, c.crystal);
    EXPECT_NEAR(m.angle_degrees, c.degrees, 0.1) << c.name;
    const auto twin = FindTwinLaw(u1, u2, group, c.crystal);
    if (std::string(c.text).empty()) {
      EXPECT_FALSE(twin) << c.name;
      continue;
    }
    ASSERT_TRUE(twin) << c.name;
    EXPECT_EQ(TwinLawText(*twin, c.crystal), c.text) << c.name;
  }
}

}  // namespace
