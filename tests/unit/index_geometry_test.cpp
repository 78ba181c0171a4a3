// The pieces of indexing from many spots: best rotation, Laue groups, the plane grid, matching,
// and the five turns of an orientation matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/geometry.h"
#include "identify/best_rotation.h"
#include "identify/laue_group.h"
#include "identify/plane_directions.h"
#include "identify/plane_match.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "solutions/orientation_turns.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

// Three normal deviates give an axis with no preferred direction; its length is random too and is
// not normalised here. The angle is uniform between 0 and a half turn, which reaches every
// rotation, though not with equal density.
math::Mat3d RandomRotation(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  const math::Vec3d axis{g(rng), g(rng), g(rng)};
  std::uniform_real_distribution<double> angle(0.0, 3.14159265358979);
  return math::Mat3d::Rotation(axis, angle(rng));
}

// The angle in degrees of the turn that leads from a to b: zero for equal rotations, at most 180.
double Distance(const math::Mat3d& a, const math::Mat3d& b) {
  return RotationAngle(math::Transpose(a) * b) * kRadToDeg;
}

TEST(BestRotation, RecoversTheRotationOfExactPairs) {
  std::mt19937 rng(3);
  // Two pairs are the fewest that can fix a rotation, and random directions are practically never
  // parallel.
  for (const size_t pairs : {2u, 3u, 10u}) {
    const math::Mat3d r = RandomRotation(rng);
    std::vector<math::Vec3d> from, to;
    std::normal_distribution<double> g(0.0, 1.0);
    for (size_t i = 0; i < pairs; ++i) {
      from.push_back(math::Normalised(math::Vec3d{g(rng), g(rng), g(rng)}));
      to.push_back(r * from.back());
    }
    const auto best = BestRotation(from, to);
    ASSERT_TRUE(best) << pairs;
    EXPECT_LT(Distance(*best, r), 1e-9) << pairs;
  }
}

// One pair leaves the turn about its own direction free. Three pairs along one line, the third
// pointing the opposite way, add nothing to that, so the number of pairs alone is not enough to
// accept them.
TEST(BestRotation, RefusesPairsThatFixNoRotation) {
  const math::Vec3d d{0.0, 0.6, 0.8};
  EXPECT_FALSE(BestRotation({d}, {d}));
  EXPECT_FALSE(BestRotation({d, d, {0.0, -0.6, -0.8}}, {d, d, {0.0, -0.6, -0.8}}));
}

// The name is looked up by Named and must match an entry of kFilmCrystals exactly. The order is
// the number of proper rotations expected.
struct GroupCase {
  const char* crystal;
  size_t order;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.crystal; }

class LaueGroupOrder : public ::testing::TestWithParam<GroupCase> {};

const synthetic::FilmCrystal& Named(const std::string& name) {
  for (const auto& c : synthetic::kFilmCrystals) {
    if (c.name == name) return c;
  }
  // A name that is not in the table gives the first crystal, not an error.
  return synthetic::kFilmCrystals[0];
}

// The proper rotations of m-3m, 4/mmm, mmm, 2/m, 6/mmm, -3m and -1; the rhombohedral lattice on
// hexagonal axes keeps only those of -3m.
INSTANTIATE_TEST_SUITE_P(
    Systems, LaueGroupOrder,
    ::testing::Values(GroupCase{"cubic P", 24}, GroupCase{"cubic F", 24},
                      GroupCase{"tetragonal I", 8}, GroupCase{"orthorhombic C", 4},
                      GroupCase{"monoclinic P", 2}, GroupCase{"hexagonal P", 12},
                      GroupCase{"hexagonal R", 6}, GroupCase{"rhombohedral", 6},
                      GroupCase{"triclinic", 1}));

TEST_P(LaueGroupOrder, IsAClosedGroupOfRotationsThatKeepThePlanes) {
  const CrystalDefinition crystal = synthetic::CrystalOf(Named(GetParam().crystal));
  const LaueGroup group = CrystalLaueGroup(crystal);
  ASSERT_EQ(group.rotations.size(), GetParam().order);
  // The identity must come first in the list.
  EXPECT_LT(Distance(group.rotations[0], math::Mat3d::Identity()), 1e-12);
  for (const math::Mat3d& a : group.rotations) {
    for (const math::Mat3d& b : group.rotations) {
      const math::Mat3d ab = a * b;
      bool found = false;
      // Every product must be in the list again, up to rounding. For a finite set of rotations
      // this also brings in the inverses, so they need no check of their own.
      for (const math::Mat3d& c : group.rotations) found = found || Distance(ab, c) < 1e-6;
      EXPECT_TRUE(found);
    }
  }
  // Every plane direction goes onto a plane direction.
  const PlaneDirections planes(crystal, 4);
  const AngleWindow window = MakeAngleWindow(1e-4);
  for (const math::Mat3d& r : group.rotations) {
    // Every seventh plane is tried, which keeps the work small for groups of up to 24 rotations.
    for (size_t p = 0; p < planes.size(); p += 7) {
      double cosine = 0.0;
      // A negative result means that no plane lies within the window, here a ten-thousandth of a
      // degree.
      EXPECT_GE(planes.Nearest(r * planes.Direction(static_cast<int>(p)), window, cosine), 0);
    }
  }
}

TEST(MisorientationDegrees, IsZeroUnderTheGroupAndTheTurnOtherwise) {
  const CrystalDefinition crystal = synthetic::CrystalOf(Named("hexagonal P"));
  const LaueGroup group = CrystalLaueGroup(crystal);
  std::mt19937 rng(11);
  const math::Mat3d u = RandomRotation(rng);
  // The symmetry rotations act in the crystal, so they multiply u from the right; the turn below
  // acts in the laboratory and multiplies from the left.
  for (const math::Mat3d& r : group.rotations)
    EXPECT_LT(MisorientationDegrees(u, u * r, group), 1e-6);
  // A 7 degree turn about the laboratory x axis is no symmetry of the crystal.
  const math::Mat3d turned = math::Mat3d::Rotation({1.0, 0.0, 0.0}, 7.0 * kDegToRad) * u;
  // The smallest symmetry rotation here is 60 degrees, so any other equivalent is at least 53
  // degrees away and the 7 degrees remain the smallest angle.
  EXPECT_NEAR(MisorientationDegrees(u, turned, group), 7.0, 1e-6);
}

TEST(PlaneDirections, NearestAgreesWithALookAtEveryPlane) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0.0, 1.0);
  for (const char* name : {"cubic F", "monoclinic P", "hexagonal R"}) {
    const CrystalDefinition crystal = synthetic::CrystalOf(Named(name));
    const PlaneDirections planes(crystal, 9);
    for (const double tolerance : {0.05, 0.5, 3.0}) {
      const AngleWindow window = MakeAngleWindow(tolerance);
      for (int trial = 0; trial < 300; ++trial) {
        const math::Vec3d v = math::Normalised(math::Vec3d{g(rng), g(rng), g(rng)});
        int expected = -1;
        // Starting from the cosine of the tolerance leaves expected at -1 when no plane is near
        // enough. A larger cosine is a smaller angle, so the search keeps the largest.
        double best = window.cosine;
        for (size_t p = 0; p < planes.size(); ++p) {
          const double c = math::Dot(planes.Direction(static_cast<int>(p)), v);
          if (c >= best) {
            best = c;
            expected = static_cast<int>(p);
          }
        }
        double cosine = 0.0;
        EXPECT_EQ(planes.Nearest(v, window, cosine), expected) << name << " " << tolerance;
      }
    }
  }
}

TEST(PlaneDirections, HoldTheCandidatePlanesOfTheSearch) {
  // Face-centred: 1 1 1 and the doubled 2 0 0, not 1 0 0 or 1 1 0.
  const PlaneDirections planes(synthetic::CrystalOf(Named("cubic F")), 2);
  std::vector<MillerTriple> all;
  for (size_t p = 0; p < planes.size(); ++p) all.push_back(planes.Indices(static_cast<int>(p)));
  const auto has = [&all](int h, int k, int l) {
    return std::find(all.begin(), all.end(), MillerTriple{int16_t(h), int16_t(k), int16_t(l)}) !=
           all.end();
  };
  EXPECT_TRUE(has(1, 1, 1));
  EXPECT_TRUE(has(2, 0, 0));
  EXPECT_TRUE(has(-2, 2, 0));
  EXPECT_FALSE(has(1, 0, 0));
  EXPECT_FALSE(has(1, 1, 0));
  // 2 2 2 has the direction of 1 1 1, and a direction is held once, by its smallest allowed
  // indices. 2 0 0 stays because 1 0 0 is absent from this lattice.
  EXPECT_FALSE(has(2, 2, 2));
}

TEST(MatchPlanes, GivesAPlaneToOneSpotOnly) {
  const CrystalDefinition crystal = synthetic::CrystalOf(Named("cubic P"));
  const PlaneDirections planes(crystal, 3);
  const AngleWindow window = MakeAngleWindow(0.5);
  const math::Vec3d along_100{1.0, 0.0, 0.0};
  // Two spots on opposite sides of 1 0 0, at 0.1 and 0.05 degrees, both within the window. The
  // nearer one is listed last, so the order of the spots must not decide which keeps the plane.
  const math::Vec3d near = math::Mat3d::Rotation({0.0, 0.0, 1.0}, 0.1 * kDegToRad) * along_100;
  const math::Vec3d nearer = math::Mat3d::Rotation({0.0, 0.0, 1.0}, -0.05 * kDegToRad) * along_100;
  const math::Vec3d far =
      math::Normalised(math::Vec3d{1.0, 1.0, 0.3});  // near no plane within 0.5 degrees
  const std::vector<math::Vec3d> normals{near, far, nearer};
  const auto matches = MatchPlanes(math::Mat3d::Identity(), normals, planes, window);
  // The spot that loses the plane is left without one.
  EXPECT_EQ(matches[0].plane, -1);
  EXPECT_EQ(matches[1].plane, -1);
  ASSERT_GE(matches[2].plane, 0);
  EXPECT_EQ(planes.Indices(matches[2].plane), (MillerTriple{1, 0, 0}));
  EXPECT_NEAR(matches[2].angle * kRadToDeg, 0.05, 1e-9);
  EXPECT_EQ(SummariseMatches(matches).matched, 1);
}

TEST(SpotNormal, IsTheUnitNormalOfSpotToNormal) {
  for (const auto& [x, y] :
       {std::pair{2.0f, 1.0f}, std::pair{0.0f, -2.0f}, std::pair{-3.7f, 4.1f}}) {
    // The reference works in single precision, hence the tolerance of 1e-6. The points cover both
    // signs of the coordinates and an x of zero.
    const math::Vec3d expected =
        math::Normalised(math::VectorCast<double>(SpotToNormal(x, y, 3.0f)));
    const math::Vec3d n = SpotNormal(x, y, 3.0);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(n[i], expected[i], 1e-6);
  }
}

TEST(TurnsOfOrientation, GiveBackTheTurnsOfSearchSolutions) {
  // The solutions of the cubic example: their matrices, turned back into the five turns with
  // their spot-1 planes, are the same turns.
  CrystalDefinition crystal = synthetic::CrystalOf(Named("cubic P"));
  SearchSettings settings;
  settings.max_test_index = 3;
  settings.angular_tolerance = 1.0f;
  settings.index_tolerance = 0.1f;
  MeasuredSpots spots;
  const int planes[6][3] = {{2, 0, 1}, {3, 1, 1}, {1, 0, 0}, {3, 0, 1}, {4, 1, 1}, {3, 1, 0}};
  for (const auto& p : planes) {
    // Each spot is made forwards: indices to Cartesian axes, turned by the known angles, then to
    // the diffracted beam.
    math::Vec3f v{float(p[0]), float(p[1]), float(p[2])};
    v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
    v = RotateVector({10, 8, 25}, v);
    v = DiffractedDirection(v);
    const size_t i = static_cast<size_t>(spots.count++);
    // The beam is followed to a film at distance 3 by scaling it to that length along x: a
    // direction (2, 1, 1) meets it at x = -1.5, y = 1.5. The normal is then taken from the stored
    // coordinates, so the two agree.
    spots.x[i] = -3.0f * v[1] / v[0];
    spots.y[i] = 3.0f * v[2] / v[0];
    spots.normal[i] = SpotToNormal(spots.x[i], spots.y[i], 3.0f);
  }
  const SolutionTable table = SearchSolutions(crystal, settings, spots, 1);
  // An empty table would leave the loop with nothing to check.
  ASSERT_FALSE(table.solutions.empty());
  for (const Solution& s : table.solutions) {
    const math::Mat3d u = SolutionMatrix(s, crystal);
    // The turns depend on the plane chosen as axis, so the plane of the first spot must be the one
    // the solution used.
    const auto turns = TurnsOfOrientation(u, DecodeIndexCode(s.codes[0]), crystal);
    ASSERT_TRUE(turns);
    EXPECT_NEAR(turns->phi, s.phi, 1e-3);
    EXPECT_LT(Distance(MatrixOfTurns(*turns), u), 1e-4);
    // alpha is found modulo a full turn; beta and omega as they are.
    EXPECT_NEAR(std::remainder(turns->alpha - s.alpha, 360.0), 0.0, 1e-3);
    EXPECT_NEAR(turns->beta, s.beta, 1e-3);
    EXPECT_NEAR(turns->omega, s.omega, 1e-4);
  }
}

TEST(TurnsOfOrientation, CarryAnyOrientationWithAPlaneThatFacesTheFilm) {
  std::mt19937 rng(17);
  for (const char* name : {"hexagonal P", "triclinic", "monoclinic P"}) {
    const CrystalDefinition crystal = synthetic::CrystalOf(Named(name));
    const math::Mat3d b = CellMatrix(crystal);
    for (int trial = 0; trial < 40; ++trial) {
      const math::Mat3d u = RandomRotation(rng);
      for (const math::Vec3f plane : {math::Vec3f{1, 0, 0}, math::Vec3f{0, 0, 1},
                                      math::Vec3f{1, -2, 3}, math::Vec3f{0, 1, 0}}) {
        // The normal of the plane in the laboratory: b takes the indices to Cartesian axes of the
        // crystal, and u turns them.
        const math::Vec3d lab = u * (b * math::VectorCast<double>(plane));
        const auto turns = TurnsOfOrientation(u, plane, crystal);
        // A plane whose normal points away from the film, or lies within about a millionth of
        // edge-on, has no such turns, and the function must return nothing. The bound scales with
        // the length of the normal, so it means the same for every plane and cell.
        if (lab[0] <= 1e-6 * math::Norm(lab)) {
          EXPECT_FALSE(turns);
          continue;
        }
        ASSERT_TRUE(turns);
        // The turns are compared through the matrix they rebuild, in degrees, so it does not
        // matter which of several equal sets of angles was returned.
        EXPECT_LT(Distance(MatrixOfTurns(*turns), u), 2e-4) << name;
      }
    }
  }
}

}  // namespace
