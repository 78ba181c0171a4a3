// The fast orientation search gives exactly the table of the plain nested loops.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "support/identify_pair_support.h"
#include "support/literal_search.h"

using namespace backlaue;

namespace {

using OracleCrystal = test_crystals::TestCrystal;
using OracleCase = pair_support::GeneratedCase;
constexpr const auto& kCrystals = test_crystals::kEveryLattice;

// Spots of random planes of the crystal in a random orientation, sometimes with one spot that
// belongs to no plane.
OracleCase MakeCase(const OracleCrystal& oc, int spot_count, std::mt19937& rng) {
  OracleCase c;
  c.name = oc.name + ", " + std::to_string(spot_count) + " spots";
  c.crystal = test_crystals::CrystalOf(oc);
  c.spots = pair_support::RandomPlaneSpots(c.crystal, spot_count, rng);
  if (spot_count > 3 && rng() % 4 == 0) {
    const size_t last = static_cast<size_t>(spot_count - 1);
    c.spots.x[last] = 1.37f;  // a spot of nothing
    c.spots.y[last] = -2.11f;
    c.spots.normal[last] = SpotToNormal(c.spots.x[last], c.spots.y[last], c.crystal.distance);
  }
  static constexpr float kAngular[] = {0.3f, 1.0f, 2.5f};
  static constexpr float kIndex[] = {0.05f, 0.1f, 0.2f};
  // The rhombohedral lattice on hexagonal axes has no candidate below N = 3.
  c.settings.max_test_index = static_cast<int16_t>(
      oc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2 + rng() % 2);
  c.settings.angular_tolerance = kAngular[rng() % 3];
  c.settings.index_tolerance = kIndex[rng() % 3];
  c.name += ", N " + std::to_string(c.settings.max_test_index) + ", tolerances " +
            std::to_string(c.settings.angular_tolerance) + " " +
            std::to_string(c.settings.index_tolerance);
  return c;
}

void ExpectSameTable(const SolutionTable& fast, const SolutionTable& literal) {
  ASSERT_EQ(fast.solutions.size(), literal.solutions.size());
  EXPECT_EQ(fast.overflowed, literal.overflowed);
  for (size_t i = 0; i < fast.solutions.size(); ++i) {
    const Solution& a = fast.solutions[i];
    const Solution& b = literal.solutions[i];
    EXPECT_EQ(a.codes, b.codes) << "solution " << i + 1;
    // Bit for bit: the same arithmetic in the same order.
    EXPECT_EQ(a.alpha, b.alpha) << "solution " << i + 1;
    EXPECT_EQ(a.beta, b.beta) << "solution " << i + 1;
    EXPECT_EQ(a.phi, b.phi) << "solution " << i + 1;
    EXPECT_EQ(a.omega, b.omega) << "solution " << i + 1;
  }
}

// The fast search on one thread and on several, and with the twists of every first plane
// screened or none, gives the table of the literal loops.
constexpr int kThreadCounts[] = {1, 3, 16};
template <class Case>
void ExpectSameTableOnAnyThreads(const Case& c, const SolutionTable& literal) {
  for (const int threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExpectSameTable(SearchSolutions(c.crystal, c.settings, c.spots, threads), literal);
  }
  for (const TwistScreen screen : {TwistScreen::kAlways, TwistScreen::kNever}) {
    SCOPED_TRACE(screen == TwistScreen::kAlways ? "every first plane screened" : "none screened");
    SearchOptions options;
    options.threads = 1;
    options.twist_screen = screen;
    ExpectSameTable(RunSearch(c.crystal, c.settings, c.spots, options).table, literal);
  }
}

TEST(SearchSolutions, MatchesTheLiteralLoopsOnGeneratedCases) {
  std::mt19937 rng(20240611);
  size_t with_solutions = 0;
  for (const OracleCrystal& oc : kCrystals) {
    for (const int spot_count : {2, 5, 9}) {
      const OracleCase c = MakeCase(oc, spot_count, rng);
      SCOPED_TRACE(c.name);
      const SolutionTable literal = literal::LiteralSearchSolutions(c.crystal, c.settings, c.spots);
      ExpectSameTableOnAnyThreads(c, literal);
      ExpectSameTable(SearchSolutions(c.crystal, c.settings, c.spots, 5), literal);
      if (!literal.solutions.empty()) ++with_solutions;
    }
  }
  // The comparison means something only when most tables are not empty (a table is empty when
  // a fundamental plane lies beyond N or a spot belongs to no plane).
  EXPECT_GT(with_solutions, 25u);
}

TEST(SearchSolutions, MatchesTheLiteralLoopsWhenTheTableFills) {
  std::mt19937 rng(7);
  OracleCase c = MakeCase(kCrystals[0], 2, rng);
  c.settings = {4, 4.0f, 0.1f};
  const SolutionTable literal = literal::LiteralSearchSolutions(c.crystal, c.settings, c.spots);
  ASSERT_TRUE(literal.overflowed);
  ASSERT_EQ(literal.solutions.size(), static_cast<size_t>(kMaxSolutions));
  ExpectSameTableOnAnyThreads(c, literal);
}

TEST(SearchSolutions, MatchesTheLiteralLoopsWithFundamentalSpotsCloseTogether) {
  // Spot 2 entered on spot 1, a hair away from it, and nearly opposite through the centre: the
  // angle between the fundamental normals is then 0, tiny or large, and the twist of the search
  // is at its least defined.
  std::mt19937 rng(5);
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    pair_support::GeneratedCase c = pair_support::MakeCase(
        cc, 5, cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2, 2.0f, 0.15f, rng);
    for (const float dx : {0.0f, 1e-4f, 0.01f}) {
      c.spots.x[1] = c.spots.x[0] + dx;
      c.spots.y[1] = c.spots.y[0];
      if (dx == 0.01f) {  // nearly through the centre of the film to the other side
        c.spots.x[1] = -c.spots.x[0] + dx;
        c.spots.y[1] = -c.spots.y[0];
      }
      c.spots.normal[1] = SpotToNormal(c.spots.x[1], c.spots.y[1], c.crystal.distance);
      SCOPED_TRACE(c.name + ", spot 2 moved by " + std::to_string(dx));
      const SolutionTable literal = literal::LiteralSearchSolutions(c.crystal, c.settings, c.spots);
      ExpectSameTable(SearchSolutions(c.crystal, c.settings, c.spots, 2), literal);
      ExpectSameTableOnAnyThreads(c, literal);
    }
  }
}

TEST(SearchSolutions, TheTwistScreenKeepsTheTableAtLargerIndices) {
  // Beyond the reach of the literal loops: the search with every first plane screened by its
  // twists gives the table of the search with none screened, which the cases above hold to the
  // literal loops.
  std::mt19937 rng(31337);
  size_t solutions = 0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    const pair_support::GeneratedCase c = pair_support::MakeCase(
        cc, 5 + static_cast<int>(rng() % 5),
        cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 6 : 5, 1.5f, 0.08f, rng);
    SCOPED_TRACE(c.name);
    SearchOptions options;
    options.twist_screen = TwistScreen::kNever;
    const SolutionTable none = RunSearch(c.crystal, c.settings, c.spots, options).table;
    options.twist_screen = TwistScreen::kAlways;
    ExpectSameTable(RunSearch(c.crystal, c.settings, c.spots, options).table, none);
    solutions += none.solutions.size();
  }
  EXPECT_GT(solutions, 20u);
}

// The largest single-precision value in (off, on) at which `accepts` is still false, when it is
// false at off and true at on.
float LastRefused(float off, float on, const std::function<bool(float)>& accepts) {
  for (int step = 0; step < 200; ++step) {
    const float middle = off + 0.5f * (on - off);
    if (middle == off || middle == on) break;
    (accepts(middle) ? on : off) = middle;
  }
  return off;
}

TEST(SearchSolutions, MatchesTheLiteralLoopsAtTheEdgesOfTheTolerances) {
  // The tolerances at which an accepted pass of a generated case stops being accepted, found on
  // that pass alone by the literal steps; there, and one single-precision step above, the whole
  // tables of the two searches are the same.
  std::mt19937 rng(2718);
  size_t compared = 0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2;
    pair_support::GeneratedCase base =
        pair_support::MakeCase(cc, 4 + static_cast<int>(rng() % 4), n, 1.5f, 0.15f, rng);
    const SolutionTable table =
        literal::LiteralSearchSolutions(base.crystal, base.settings, base.spots);
    if (table.solutions.empty()) continue;
    const Solution& first = table.solutions.front();
    const math::Vec3f a = DecodeIndexCode(first.codes[0]), b = DecodeIndexCode(first.codes[1]);
    const pair_support::Triple t1{static_cast<int>(a[0]), static_cast<int>(a[1]),
                                  static_cast<int>(a[2])};
    const pair_support::Triple t2{static_cast<int>(b[0]), static_cast<int>(b[1]),
                                  static_cast<int>(b[2])};
    for (const bool angular : {true, false}) {
      const auto at = [&](float t) {
        pair_support::GeneratedCase c = base;
        (angular ? c.settings.angular_tolerance : c.settings.index_tolerance) = t;
        return c;
      };
      const auto accepted = [&](float t) {
        const pair_support::GeneratedCase c = at(t);
        const pair_support::LiteralPair p =
            pair_support::LiteralPairPasses(c.crystal, c.settings, c.spots, t1, t2);
        return p.in_window && (p.first_accepted || p.second_accepted);
      };
      const float full = angular ? base.settings.angular_tolerance : base.settings.index_tolerance;
      const float off = LastRefused(0.0f, full, accepted);
      for (const float t : {off, std::nextafter(off, 10.0f)}) {
        const pair_support::GeneratedCase c = at(t);
        SCOPED_TRACE(c.name + (angular ? ", angular " : ", index ") + std::to_string(t));
        const SolutionTable literal =
            literal::LiteralSearchSolutions(c.crystal, c.settings, c.spots);
        ExpectSameTableOnAnyThreads(c, literal);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 20u);
}

}  // namespace
