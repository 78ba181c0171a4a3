// The orientation search finds the true orientation of simulated patterns.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "identify/search_angles.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "simulation/simulate.h"
#include "solutions/solution_orientation.h"

using namespace backlaue;

namespace {

using Triple = std::array<int, 3>;

// The first row, worked through: X = 2, Y = 1, D = 3 give t = (1, -0.6667, 0.3333) with |t| =
// 1.2472. The unit ray plus x is (1.8018, -0.5345, 0.2673), of length 1.8983. Scaled by 1.2472 /
// 1.8983 = 0.6570 it becomes (1.1838, -0.3512, 0.1756). The normal therefore has the length of t,
// not 1.
struct SpotNormalCase {
  float x, y, distance;
  math::Vec3f normal;  // |t| (t/|t| + x) / |t/|t| + x| with t = (1, -X/D, Y/D), in double precision
};

TEST(SpotToNormal, BisectsTheRayAndTheBeamAxis) {
  const SpotNormalCase cases[] = {
      {2.0f, 1.0f, 3.0f, {1.183802f, -0.351190f, 0.175595f}},
      {0.0f, -2.0f, 3.0f, {1.150281f, 0.0f, -0.348277f}},
      {0.0f, 0.0f, 3.0f, {1.0f, 0.0f, 0.0f}},
      {-4.0f, 5.5f, 5.0f, {1.506352f, 0.448287f, 0.616394f}},
  };
  for (const auto& c : cases) {
    const math::Vec3f n = SpotToNormal(c.x, c.y, c.distance);
    // The table holds six decimals and the primitive works on floats, so the allowance is 2e-6 in
    // each component rather than equality.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(n[i], c.normal[i], 2e-6) << c.x << " " << c.y;
  }
}

// The spots of a simulated pattern: film coordinates of the listed reflections, as normals.
MeasuredSpots SimulatedSpots(const CrystalDefinition& crystal, const std::array<int16_t, 3>& plane,
                             const math::Vec3f& rotations, const std::vector<Triple>& reflections) {
  SimulationRequest request;
  request.crystal = crystal;
  request.max_index = 12;
  request.orientation = PlaneOrientation{plane, rotations};
  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult pattern = SimulatePattern(request, work, max_intensity);
  MeasuredSpots spots;
  // The outer loop runs over the requested reflections, not over the pattern, so spot i belongs to
  // reflections[i] whatever order the simulation lists its spots in. FindSolution relies on this
  // when it compares codes[i] with reflections[i].
  for (const Triple& r : reflections) {
    bool found = false;
    for (const SimulatedSpot& s : pattern.spots) {
      // The loop does not stop at a match, so a pattern that held the same indices twice would add
      // two spots, and the spot count would no longer equal the number of reflections.
      if (s.h == r[0] && s.k == r[1] && s.l == r[2]) {
        const size_t i = static_cast<size_t>(spots.count++);
        spots.x[i] = s.x_cm;
        spots.y[i] = s.y_cm;
        // The normal is computed from the film position and not from the known indices, so the
        // search gets only what a measured spot would give it.
        spots.normal[i] = SpotToNormal(s.x_cm, s.y_cm, crystal.distance);
        found = true;
      }
    }
    // An ASSERT macro needs a function that returns void, so a missing reflection is recorded here
    // and the loop goes on. The result then has fewer spots, and the later ones move down one
    // place.
    EXPECT_TRUE(found) << "no spot " << r[0] << " " << r[1] << " " << r[2] << " in the pattern";
  }
  return spots;
}

// The spots of the listed planes of a crystal turned by RotateVector with the given angles, from
// the reflection of the beam (not limited to the pattern window).
MeasuredSpots ReflectedSpots(const CrystalDefinition& crystal, const math::Vec3f& angles,
                             const std::vector<Triple>& planes) {
  MeasuredSpots spots;
  for (const Triple& p : planes) {
    math::Vec3f v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    // The indices must become a Cartesian normal before the turn, because the rotation acts on
    // Cartesian components; the reflection of the beam needs the normal as already turned.
    v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
    v = RotateVector(angles, v);
    v = DiffractedDirection(v);
    // The ray returns to the film side only when the turned normal is less than 45 degrees from
    // the beam axis. The divisions by v[0] below also depend on this being positive.
    EXPECT_GT(v[0], 0.0f) << "no back reflection";
    const size_t i = static_cast<size_t>(spots.count++);
    // The ray is lengthened until its x component equals the film distance, and film X runs
    // against laboratory y. With D = 3 a ray (0.8, -0.4, 0.2) lands at X = 1.5, Y = 0.75, and t =
    // (1, -X/D, Y/D) = (1, -0.5, 0.25) is parallel to it again.
    spots.x[i] = -crystal.distance * v[1] / v[0];
    spots.y[i] = crystal.distance * v[2] / v[0];
    spots.normal[i] = SpotToNormal(spots.x[i], spots.y[i], crystal.distance);
  }
  return spots;
}

// The first solution whose codes are those of the reflections, or nullptr.
const Solution* FindSolution(const SolutionTable& table, const std::vector<Triple>& reflections) {
  for (const Solution& s : table.solutions) {
    bool same = true;
    // Only the first reflections.size() codes are compared, in spot order, so the same planes in
    // another order do not match. Any codes beyond them are ignored.
    for (size_t i = 0; i < reflections.size(); ++i) {
      same =
          same && s.codes[i] == IndexCode(reflections[i][0], reflections[i][1], reflections[i][2]);
    }
    // The pointer refers to an element of the caller's table, so the table must outlive it and
    // stay unchanged.
    if (same) return &s;
  }
  return nullptr;
}

double AngleDegrees(const math::Vec3f& u, const math::Vec3f& v) {
  // Rounding can lift the cosine of two nearly parallel vectors just above 1, where acos gives
  // NaN; fmin holds it at 1. The factor 57.29577951 is 180 / pi.
  return std::acos(std::fmin(1.0, CosineBetween(u, v))) * 57.29577951;
}

// The hexagonal cases pass {120, 90, 90} with two equal lengths first, so the first angle is the
// one between the first two lengths.
CrystalDefinition Crystal(CrystalSystem system, BravaisLattice lattice, math::Vec3f lengths,
                          math::Vec3f angles, float d) {
  CrystalDefinition c;
  c.system = system;
  c.lattice = lattice;
  c.lengths = lengths;
  c.angles = angles;
  c.distance = d;
  return c;
}

// The worked example of the search: a primitive cubic crystal turned by (10, 8, 25).
TEST(SearchSolutions, FindsTheTrueIndicesOfTheCubicExample) {
  const CrystalDefinition crystal = Crystal(CrystalSystem::kCubic, BravaisLattice::kPrimitive,
                                            {4.0f, 4.0f, 4.0f}, {90.0f, 90.0f, 90.0f}, 3.0f);
  const std::vector<Triple> planes = {{2, 0, 1}, {3, 1, 1}, {1, 0, 0},
                                      {3, 0, 1}, {4, 1, 1}, {3, 1, 0}};
  const MeasuredSpots spots = ReflectedSpots(crystal, {10.0f, 8.0f, 25.0f}, planes);
  // The checks below index the spots by plane, so the test ends here unless all six are present.
  ASSERT_EQ(spots.count, 6);
  // Index 3 limits the candidates for the first two spots, here 201 and 311. Spot 5 is 411, beyond
  // that limit, and is found because further spots take their indices from the orientation that
  // the first pair fixes.
  const SearchSettings settings{3, 1.0f, 0.1f};
  const SolutionTable table = SearchSolutions(crystal, settings, spots);
  EXPECT_FALSE(table.overflowed);
  EXPECT_GT(table.solutions.size(), 1u);  // the cubic symmetry gives equivalent solutions
  const Solution* truth = FindSolution(table, planes);
  ASSERT_NE(truth, nullptr);
  // Both expected codes fit 1000000 + 10000 h + 100 k + l: (2, 0, 1) gives 1020001 and (3, 1, 0)
  // gives 1030100.
  EXPECT_EQ(truth->codes[0], 1020001);
  EXPECT_EQ(truth->codes[5], 1030100);
  // Matching indices alone would not show that the angles of the solution are right, so each plane
  // is also carried to the laboratory by them and compared with the measured normal.
  const SolutionOrientation o = OrientationOfSolution(*truth, crystal);
  for (size_t i = 0; i < planes.size(); ++i) {
    math::Vec3f v{static_cast<float>(planes[i][0]), static_cast<float>(planes[i][1]),
                  static_cast<float>(planes[i][2])};
    v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
    EXPECT_LT(AngleDegrees(CarryToLaboratory(o, v), spots.normal[i]), 0.01) << "plane " << i + 1;
  }
}

struct TrueOrientationCase {
  std::string name;
  CrystalDefinition crystal;
  std::array<int16_t, 3> plane;  // facing the beam before the rotations
  math::Vec3f rotations;
  // This limits only the first two reflections, so those must have no index above it in size. The
  // cubic F case uses 2 and starts with 200 and 220, while 420 and 331 come later in its list.
  int16_t max_test_index;
  std::vector<Triple> reflections;  // as the pattern numbers them: the first order of a direction
};

// Spots of every crystal system and centring, from the simulation, come back with their indices;
// the centred cubic cells include the 200, 220 (face centred) and 200, 222 (body centred) spots.
TEST(SearchSolutions, IdentifiesSimulatedSpotsOfEveryLattice) {
  // The reflections are spots that the simulation draws in the window for these orientations.
  const TrueOrientationCase cases[] = {
      {"cubic F",
       Crystal(CrystalSystem::kCubic, BravaisLattice::kFaceCentred, {4.05f, 4.05f, 4.05f},
               {90, 90, 90}, 2.0f),
       {2, 1, 1},
       {3.0f, -2.0f, 7.0f},
       2,
       {{2, 0, 0},
        {2, 2, 0},
        {1, 1, 1},
        {3, 1, 1},
        {4, 2, 0},
        {3, 3, 1},
        {2, 0, 2},
        {3, 1, 3},
        {4, 0, 2}}},
      {"cubic I",
       Crystal(CrystalSystem::kCubic, BravaisLattice::kBodyCentred, {3.16f, 3.16f, 3.16f},
               {90, 90, 90}, 2.0f),
       {2, 1, 1},
       {3.0f, -2.0f, 7.0f},
       2,
       {{2, 0, 0}, {2, 2, 2}, {1, 1, 0}, {2, 1, 1}, {3, 1, 0}, {3, 2, 1}, {1, 0, 1}}},
      {"tetragonal I",
       Crystal(CrystalSystem::kTetragonal, BravaisLattice::kBodyCentred, {3.3f, 3.3f, 5.1f},
               {90, 90, 90}, 2.0f),
       {1, 1, 2},
       {5.0f, 9.0f, 33.0f},
       3,
       {{1, 0, 1}, {1, 1, 2}, {0, 1, 3}, {2, 1, 3}, {2, 2, 2}, {0, 2, 4}, {3, 1, 2}}},
      {"orthorhombic C",
       Crystal(CrystalSystem::kOrthorhombic, BravaisLattice::kCentredC, {4.2f, 5.6f, 7.3f},
               {90, 90, 90}, 2.0f),
       {1, 1, 1},
       {-3.0f, 5.0f, 10.0f},
       3,
       {{1, 1, 1}, {1, 1, 2}, {2, 2, 1}, {1, 3, 1}, {3, 1, 1}, {2, 4, 0}, {1, 1, 0}}},
      {"orthorhombic B",
       Crystal(CrystalSystem::kOrthorhombic, BravaisLattice::kCentredB, {4.2f, 5.6f, 7.3f},
               {90, 90, 90}, 2.0f),
       {1, 1, 1},
       {-3.0f, 5.0f, 10.0f},
       3,
       {{1, 1, 1}, {2, 1, 2}, {1, 2, 1}, {2, 2, 0}, {3, 1, 1}, {2, 1, 0}}},
      {"monoclinic A",
       Crystal(CrystalSystem::kMonoclinic, BravaisLattice::kCentredA, {5.1f, 6.3f, 7.7f},
               {90, 104.5f, 90}, 2.0f),
       {1, 1, 1},
       {6.0f, -4.0f, 70.0f},
       3,
       {{1, 1, 1}, {2, 1, 1}, {1, 0, 0}, {1, 2, 2}, {2, 2, 0}, {3, 1, 1}, {1, 1, 3}}},
      {"hexagonal",
       Crystal(CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, {3.21f, 3.21f, 5.21f},
               {120, 90, 90}, 2.0f),
       {1, 0, 2},
       {8.0f, 4.0f, 15.0f},
       3,
       {{1, 0, 2}, {1, 0, 1}, {2, -1, 2}, {1, 1, 3}, {2, 0, 1}, {1, -1, 3}, {3, 0, 2}}},
      {"rhombohedral on hexagonal axes",
       Crystal(CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal,
               {4.99f, 4.99f, 17.06f}, {120, 90, 90}, 2.0f),
       {1, 0, 4},
       {6.0f, 5.0f, 20.0f},
       3,
       {{1, 0, 1}, {2, -1, 3}, {1, 0, 4}, {2, 0, 5}, {1, -1, 5}}},
      {"rhombohedral",
       Crystal(CrystalSystem::kRhombohedral, BravaisLattice::kPrimitive, {5.0f, 5.0f, 5.0f},
               {80, 80, 80}, 2.0f),
       {1, 1, 1},
       {4.0f, 6.0f, 0.0f},
       3,
       {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}, {1, 2, 2}, {2, 0, 3}}},
      {"triclinic",
       Crystal(CrystalSystem::kTriclinic, BravaisLattice::kPrimitive, {5.2f, 6.1f, 7.0f},
               {84, 101, 95}, 2.0f),
       {1, 1, 1},
       {7.0f, -5.0f, 18.0f},
       3,
       {{1, 1, 1}, {1, 0, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 0}, {2, 1, 0}, {1, 1, 2}, {3, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeasuredSpots spots = SimulatedSpots(c.crystal, c.plane, c.rotations, c.reflections);
    // A fatal failure leaves the whole test, so the remaining lattices are not tried. Going on
    // with a spot missing would compare codes with the wrong reflections.
    ASSERT_EQ(spots.count, static_cast<int16_t>(c.reflections.size()));
    const SearchSettings settings{c.max_test_index, 0.5f, 0.1f};
    const SolutionTable table = SearchSolutions(c.crystal, settings, spots);
    const Solution* truth = FindSolution(table, c.reflections);
    ASSERT_NE(truth, nullptr) << table.solutions.size() << " solutions";
    const SolutionOrientation o = OrientationOfSolution(*truth, c.crystal);
    for (size_t i = 0; i < c.reflections.size(); ++i) {
      math::Vec3f v{static_cast<float>(c.reflections[i][0]),
                    static_cast<float>(c.reflections[i][1]),
                    static_cast<float>(c.reflections[i][2])};
      v = IndicesToCartesian(c.crystal.lengths, c.crystal.angles, v);
      EXPECT_LT(AngleDegrees(CarryToLaboratory(o, v), spots.normal[i]), 0.01) << "spot " << i + 1;
    }
  }
}

// A first plane along z has the azimuth 2 pi, so its alpha is phi - 360 degrees.
TEST(SearchSolutions, FirstPlaneAlongZ) {
  const CrystalDefinition crystal = Crystal(CrystalSystem::kCubic, BravaisLattice::kPrimitive,
                                            {4.0f, 4.0f, 4.0f}, {90.0f, 90.0f, 90.0f}, 3.0f);
  // The normal of (0, 0, 1) starts at right angles to the beam and could not reflect it back to
  // the film. The large turn of 80 degrees tips it close enough to the beam; the small ones could
  // not.
  const MeasuredSpots spots = ReflectedSpots(crystal, {10.0f, 80.0f, 5.0f}, {{0, 0, 1}, {1, 0, 1}});
  const SolutionTable table = SearchSolutions(crystal, {2, 0.5f, 0.1f}, spots);
  const Solution* along_z = FindSolution(table, {{0, 0, 1}, {1, 0, 1}});
  ASSERT_NE(along_z, nullptr);
  // For example, a phi of 10 degrees calls for an alpha of -350, not 10, so an azimuth taken as 0
  // would fail here although it describes the same direction.
  EXPECT_NEAR(along_z->alpha, along_z->phi - 360.0f, 1e-3);
  EXPECT_GT(along_z->phi, 0.0f);
}

TEST(SearchSolutions, EmptyWithoutCandidatesOrWithTooWideAnAngle) {
  const CrystalDefinition crystal = Crystal(CrystalSystem::kCubic, BravaisLattice::kPrimitive,
                                            {4.0f, 4.0f, 4.0f}, {90.0f, 90.0f, 90.0f}, 3.0f);
  MeasuredSpots spots;
  spots.count = 2;
  spots.normal[0] = SpotToNormal(-2.0f, 0.5f, 3.0f);
  spots.normal[1] = SpotToNormal(0.3f, -1.0f, 3.0f);
  // A maximum index of zero or below leaves no plane to try; the result must be an empty table.
  for (const int16_t n : {0, -2}) {
    EXPECT_TRUE(SearchSolutions(crystal, {n, 1.0f, 0.1f}, spots).solutions.empty()) << n;
  }
  // Normals of a back reflection are at most 90 degrees apart only near the film edge; two
  // normals 100 degrees apart cannot match any acute pair.
  spots.normal[0] = {1.0f, 0.0f, 0.0f};
  // The components are the cosine and sine of 100 degrees. Even the wide tolerance of 5 degrees
  // only reaches down to 95, still above 90. The maximum index of 4 provides candidates, so the
  // table is empty because of the angle.
  spots.normal[1] = {-0.17364818f, 0.98480775f, 0.0f};
  EXPECT_TRUE(SearchSolutions(crystal, {4, 5.0f, 0.1f}, spots).solutions.empty());
}

// A search long enough to be watched: eight spots of a triclinic crystal to N = 7.
struct WatchedCase {
  // Members are initialised in the order of their declaration, and the initialiser of spots reads
  // crystal, so crystal must stay declared before it.
  CrystalDefinition crystal = Crystal(CrystalSystem::kTriclinic, BravaisLattice::kPrimitive,
                                      {5.2f, 6.1f, 7.0f}, {84, 101, 95}, 2.0f);
  SearchSettings settings{7, 2.0f, 0.05f};
  MeasuredSpots spots = SimulatedSpots(
      crystal, {1, 1, 1}, {7.0f, -5.0f, 18.0f},
      {{1, 1, 1}, {1, 0, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 0}, {2, 1, 0}, {1, 1, 2}, {3, 2, 1}});
};

bool SameTable(const SolutionTable& a, const SolutionTable& b) {
  // Comparing the sizes first keeps the index into b within range below.
  if (a.solutions.size() != b.solutions.size() || a.overflowed != b.overflowed) return false;
  for (size_t i = 0; i < a.solutions.size(); ++i) {
    const Solution& x = a.solutions[i];
    const Solution& y = b.solutions[i];
    // The values are compared exactly and position by position, so two tables with the same
    // solutions in a different order count as different.
    if (x.codes != y.codes || x.alpha != y.alpha || x.beta != y.beta || x.phi != y.phi ||
        x.omega != y.omega) {
      return false;
    }
  }
  return true;
}

TEST(RunSearch, ReportsTheShareOfFirstPlanesDoneAndKeepsItsTable) {
  const WatchedCase c;
  const SolutionTable plain = SearchSolutions(c.crystal, c.settings, c.spots, 1);
  // Two empty tables would compare as the same, so the reference must hold solutions for the
  // comparison below to mean anything.
  ASSERT_FALSE(plain.solutions.empty());
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::vector<double> shares;
    SearchOptions options;
    options.threads = threads;
    options.progress_interval = std::chrono::milliseconds(1);
    // The callback appends to a plain vector without a lock, so it depends on RunSearch never
    // calling it from two threads at once. Returning true lets the search go on; the next test
    // returns false to stop it.
    options.progress = [&shares](double share) {
      shares.push_back(share);
      return true;
    };
    const SearchRun run = RunSearch(c.crystal, c.settings, c.spots, options);
    EXPECT_EQ(run.end, SearchEnd::kFinished);
    EXPECT_TRUE(SameTable(run.table, plain));
    // At least one report is required, which is why the interval is 1 ms and the search a long
    // one.
    ASSERT_FALSE(shares.empty());
    for (size_t i = 0; i < shares.size(); ++i) {
      // Shares may repeat but not fall: 0.2, 0.2, 0.5 passes and 0.5, 0.2 fails. The last one need
      // not be 1.
      EXPECT_GE(shares[i], i == 0 ? 0.0 : shares[i - 1]);
      EXPECT_LE(shares[i], 1.0);
    }
  }
}

TEST(RunSearch, StopsWhenCancelledOrPastItsTimeAndKeepsNoTable) {
  const WatchedCase c;
  // The flag is set before any search starts, and the options keep only its address, so it has to
  // outlive the runs below.
  std::atomic<bool> cancel{true};
  struct StopCase {
    std::string name;
    SearchOptions options;
    SearchEnd end;
  };
  std::vector<StopCase> cases(3);
  cases[0].name = "the progress callback says stop";
  cases[0].options.progress = [](double) { return false; };
  cases[0].end = SearchEnd::kCancelled;
  cases[1].name = "the cancel flag is set";
  cases[1].options.cancel = &cancel;
  cases[1].end = SearchEnd::kCancelled;
  cases[2].name = "no time at all";
  // A limit of zero counts as time already used up, not as the absence of a limit.
  cases[2].options.time_limit = std::chrono::nanoseconds(0);
  cases[2].end = SearchEnd::kTimedOut;
  for (StopCase& sc : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(sc.name + ", " + std::to_string(threads) + " threads");
      // The same options serve both thread counts; only the threads and the interval are set here,
      // so the stop condition of the case stays in place.
      sc.options.threads = threads;
      sc.options.progress_interval = std::chrono::milliseconds(1);
      const SearchRun run = RunSearch(c.crystal, c.settings, c.spots, sc.options);
      EXPECT_EQ(run.end, sc.end);
      // A stopped run must hand back no partial table, so a caller cannot take the solutions found
      // so far for the full set.
      EXPECT_TRUE(run.table.solutions.empty());
      EXPECT_FALSE(run.table.overflowed);
    }
  }
}

}  // namespace
