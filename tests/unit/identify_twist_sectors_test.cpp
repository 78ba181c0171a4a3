// The twist sectors of a first plane: a twist they refuse is refused by the literal steps, the
// vector loop refuses only what the plain one does, and a pass is looked up in them as it should.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/angles.h"
#include "identify/fast/twist_sectors.h"
#include "support/identify_pair_support.h"

using namespace backlaue;

namespace {

using pair_support::GeneratedCase;
using pair_support::Triple;

// The finest sector that holds the twist tau in [-pi, pi].
uint32_t SectorOf(double tau) {
  // The circle is cut into kFinest equal sectors of this width, and sector 0 begins at -pi.
  const double width = 2.0 * kPi / TwistSectors::kFinest;
  // A twist on a boundary belongs to the sector above it. The half turn lies past the last sector:
  // it gives k = kFinest, which the remainder brings round to sector 0.
  const long k = static_cast<long>(std::floor((tau + kPi) / width));
  return static_cast<uint32_t>(((k % TwistSectors::kFinest) + TwistSectors::kFinest) %
                               TwistSectors::kFinest);
}

// The binary search needs the list in ascending order, so this relies on FindAllowed leaving it
// sorted.
bool Allowed(const std::vector<uint32_t>& allowed, uint32_t k) {
  return std::binary_search(allowed.begin(), allowed.end(), k);
}

// The check runs one way only. A refused twist must also fail the literal steps, while an allowed
// twist that the literal steps would refuse is no error.
TEST(TwistSectors, ATwistTheyRefuseIsRefusedByTheLiteralSteps) {
  // The seed is fixed, and one generator feeds the cases and the twists in turn. An added or
  // removed draw therefore changes every later case, and with it the two counts at the end.
  std::mt19937 rng(4242);
  static constexpr float kAngular[] = {0.5f, 2.0f};
  static constexpr float kIndex[] = {0.03f, 0.1f, 0.25f};
  std::uniform_real_distribution<float> turn(static_cast<float>(-kPi), static_cast<float>(kPi));
  size_t tried = 0, planes_without_twists = 0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    for (const int spot_count : {3, 5, 9}) {
      // The rhombohedral lattice takes 3 without drawing a number; the others draw 2 or 3.
      const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal
                        ? 3
                        : 2 + static_cast<int>(rng() % 2);
      const GeneratedCase c =
          pair_support::MakeCase(cc, spot_count, n, kAngular[rng() % 2], kIndex[rng() % 3], rng);
      SCOPED_TRACE(c.name);
      const pair_support::PairScreen screen =
          pair_support::MakeScreen(c.crystal, c.settings, c.spots);
      const TwistSectors sectors(screen.frame);
      // One scratch serves all the planes of a case. Its allowed list belongs to the latest
      // FindAllowed, so it must be read before the next plane.
      TwistSectors::Scratch scratch;
      for (const Triple& t1 : pair_support::CandidateTriples(c.crystal, n)) {
        const pair_support::ScreenedFirstPlane plane = pair_support::ScreenFirstPlane(screen, t1);
        sectors.FindAllowed(screen.frame, plane.first, scratch);
        if (scratch.allowed.empty()) ++planes_without_twists;
        // Twists at random and at the edges of refused sectors.
        std::vector<float> twists;
        twists.reserve(40);
        for (int i = 0; i < 40; ++i) twists.push_back(turn(rng));
        const double width = 2.0 * kPi / TwistSectors::kFinest;
        for (int i = 0; i < 10; ++i) {
          const uint32_t k = static_cast<uint32_t>(rng() % TwistSectors::kFinest);
          // The lower edge of sector k, then the float next to its upper edge on the side of zero.
          // Rounding to float may put either into a neighbouring sector, which does no harm
          // because SectorOf finds the sector again from the float itself.
          twists.push_back(static_cast<float>(-kPi + k * width));
          twists.push_back(std::nextafter(static_cast<float>(-kPi + (k + 1) * width), 0.0f));
        }
        twists.push_back(static_cast<float>(kPi));  // the half turn as the search writes it
        for (const float tau : twists) {
          // Only refused twists go on to the literal steps, and only they count as tried.
          if (Allowed(scratch.allowed, SectorOf(tau))) continue;
          ++tried;
          EXPECT_TRUE(pair_support::LiteralTwistRefused(screen, c.settings, plane, tau))
              << "plane " << t1[0] << " " << t1[1] << " " << t1[2] << ", twist " << tau;
        }
      }
    }
  }
  // Worth having: many twists and whole first planes are refused.
  EXPECT_GT(tried, 20000u);
  // Without these two floors, sectors that refused nothing would skip every expectation above and
  // still pass.
  EXPECT_GT(planes_without_twists, 50u);
}

TEST(TwistSectors, TheVectorLoopRefusesOnlyWhatThePlainLoopRefuses) {
  std::mt19937 rng(77);
  size_t plain_refused = 0, vector_refused = 0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2;
    const GeneratedCase c = pair_support::MakeCase(cc, 9, n, 1.0f, 0.1f, rng);
    SCOPED_TRACE(c.name);
    const pair_support::PairScreen screen =
        pair_support::MakeScreen(c.crystal, c.settings, c.spots);
    const SectorTest test = PrepareSectorTest(screen.frame);
    const std::vector<Triple> triples = pair_support::CandidateTriples(c.crystal, n);
    for (size_t t = 0; t < triples.size(); t += 3) {
      const pair_support::ScreenedFirstPlane plane =
          pair_support::ScreenFirstPlane(screen, triples[t]);
      std::vector<TwistSpot> spots;
      MakeTwistSpots(screen.frame, plane.first, spots);
      for (const int count : {900, 3601}) {
        // Half the width of a sector in radians: 900 sectors give 0.2 degrees, so each is 0.4
        // degrees wide. The count 3601 is odd, so a loop that takes sectors in even groups has one
        // left over.
        const double h = kPi / count;
        // The eight extra elements stay zero and are no sectors; the length handed to
        // RefuseSectors is that of the flags, which is count.
        std::vector<double> cosines(static_cast<size_t>(count) + 8),
            sines(static_cast<size_t>(count) + 8);
        for (int k = 0; k < count; ++k) {
          const double centre = -kPi + (k + 0.5) * 2.0 * h;
          cosines[static_cast<size_t>(k)] = std::cos(centre);
          sines[static_cast<size_t>(k)] = std::sin(centre);
        }
        for (const TwistSpot& spot : spots) {
          // The flags start from zero for each spot, so the two loops are compared spot by spot
          // and a refusal by one spot cannot hide a difference at another.
          std::vector<uint8_t> plain(static_cast<size_t>(count), 0),
              vector(static_cast<size_t>(count), 0);
          RefuseSectors(test, spot, h, cosines.data(), sines.data(), plain.size(), plain.data(),
                        false);
          RefuseSectors(test, spot, h, cosines.data(), sines.data(), vector.size(), vector.data(),
                        true);
          for (size_t k = 0; k < plain.size(); ++k) {
            EXPECT_FALSE(vector[k] && !plain[k]) << "sector " << k << " of " << count;
            plain_refused += plain[k];
            vector_refused += vector[k];
          }
        }
      }
    }
  }
  // The margins of the vector loop cost it next to nothing.
  EXPECT_GT(plain_refused, 100000u);
  // Multiplying before dividing keeps the integer bound meaningful: 200000 plain refusals ask for
  // at least 198000. The loop above bounds the vector loop from one side, this from the other.
  EXPECT_GE(vector_refused, plain_refused * 99 / 100);
}

TEST(TwistSectors, APassIsLookedUpInTheSectorsItsTwistMayReach) {
  const double width = 2.0 * kPi / TwistSectors::kFinest;
  const std::vector<uint32_t> allowed = {0, 500, static_cast<uint32_t>(TwistSectors::kFinest - 1)};
  struct Case {
    double tau, d;
    bool may_pass;
  };
  // The middle of sector 500, half a width from either edge, so rounding in the cosine and sine
  // cannot move it out. Ten widths on is sector 510, which is not allowed; an error of 12 widths
  // reaches back to 498.5 and so takes in sector 500.
  const double centre_500 = -kPi + 500.5 * width;
  const Case cases[] = {
      {centre_500, 0.0, true},
      {centre_500 + 10.0 * width, 0.0, false},
      {centre_500 + 10.0 * width, 12.0 * width, true},  // within its error of an allowed sector
      {-kPi + 0.1 * width, 0.0, true},
      {kPi - 0.1 * width, 0.0, true},
      {kPi, 0.0, true},  // the half turn lies in the first and the last sector
      {1.0, kPi, true},  // an error too large to tell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwistSectors::MayPass(allowed, std::cos(c.tau), std::sin(c.tau), c.d), c.may_pass)
        << c.tau;
  }
  // With no allowed sector, nothing passes.
  EXPECT_FALSE(TwistSectors::MayPass({}, 1.0, 0.0, 0.0));
}

}  // namespace
