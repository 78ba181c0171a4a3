// The pre-filter of the fast search calls a verification pass rejected only when the literal
// steps reject it, on generated cases and at the edges of both tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "support/identify_pair_support.h"

using namespace backlaue;

namespace {

using pair_support::GeneratedCase;
using pair_support::Triple;

struct Tally {
  size_t passes = 0;    // passes of pairs in the angle window
  size_t screened = 0;  // of those, called rejected by the pre-filter
  size_t accepted = 0;  // accepted by the literal steps
};

// Every pair of the case: a pass called rejected must be rejected by the literal steps.
void ExpectScreenSound(const GeneratedCase& c, Tally& tally,
                       std::vector<std::array<Triple, 2>>* accepted_pairs = nullptr) {
  const pair_support::PairScreen screen = pair_support::MakeScreen(c.crystal, c.settings, c.spots);
  const std::vector<Triple> triples =
      pair_support::CandidateTriples(c.crystal, c.settings.max_test_index);
  for (const Triple& t1 : triples) {
    for (const Triple& t2 : triples) {
      if (t1 == t2) continue;
      const pair_support::LiteralPair literal =
          pair_support::LiteralPairPasses(c.crystal, c.settings, c.spots, t1, t2);
      if (!literal.in_window) continue;
      const PassRejections sure = pair_support::Screened(screen, t1, t2);
      EXPECT_FALSE(sure.first && literal.first_accepted)
          << c.name << ": pass +omega of " << t1[0] << t1[1] << t1[2] << " / " << t2[0] << t2[1]
          << t2[2];
      EXPECT_FALSE(sure.second && literal.second_accepted)
          << c.name << ": pass -omega of " << t1[0] << t1[1] << t1[2] << " / " << t2[0] << t2[1]
          << t2[2];
      tally.passes += 2;
      tally.screened += static_cast<size_t>(sure.first) + static_cast<size_t>(sure.second);
      tally.accepted += static_cast<size_t>(literal.first_accepted) +
                        static_cast<size_t>(literal.second_accepted);
      if (accepted_pairs && (literal.first_accepted || literal.second_accepted)) {
        accepted_pairs->push_back({t1, t2});
      }
    }
  }
}

TEST(SureRejections, NeverRejectAPassThatTheLiteralStepsAccept) {
  std::mt19937 rng(8080);
  static constexpr float kAngular[] = {0.3f, 1.0f, 2.5f};
  static constexpr float kIndex[] = {0.05f, 0.1f, 0.2f};
  Tally tally;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    for (const int spot_count : {2, 3, 6, 9}) {
      const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal
                        ? 3
                        : 2 + static_cast<int>(rng() % 2);
      const GeneratedCase c =
          pair_support::MakeCase(cc, spot_count, n, kAngular[rng() % 3], kIndex[rng() % 3], rng);
      SCOPED_TRACE(c.name);
      ExpectScreenSound(c, tally);
    }
  }
  // Worth having: nearly every pass that the literal steps reject is settled without the exact
  // path, and the exact path still had passes to accept.
  EXPECT_GT(tally.screened, (tally.passes - tally.accepted) * 9 / 10);
  EXPECT_GT(tally.accepted, 50u);
}

TEST(SureRejections, TheExactValuesLieWellWithinTheBounds) {
  // The twist estimate is within its bound of the exact omega, the cosine of spot 2 and the
  // fractional indices of the further spots within half of theirs (the bounds carry a safety
  // factor of four), on every pair of generated cases.
  std::mt19937 rng(606);
  size_t pairs = 0;
  double worst_omega = 0.0, worst_index = 0.0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    for (const int spot_count : {3, 9}) {
      const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2;
      const GeneratedCase c = pair_support::MakeCase(cc, spot_count, n, 2.0f, 0.1f, rng);
      SCOPED_TRACE(c.name);
      const pair_support::PairScreen screen =
          pair_support::MakeScreen(c.crystal, c.settings, c.spots);
      const std::vector<Triple> triples = pair_support::CandidateTriples(c.crystal, n);
      for (const Triple& t1 : triples) {
        for (const Triple& t2 : triples) {
          if (t1 == t2) continue;
          const pair_support::LiteralPair literal =
              pair_support::LiteralPairPasses(c.crystal, c.settings, c.spots, t1, t2);
          if (!literal.in_window) continue;
          const pair_support::ScreenedPair s = pair_support::Screen(screen, t1, t2);
          if (!s.twist.usable) continue;
          ++pairs;
          const double omega = std::atan2(s.twist.sin_w, s.twist.cos_w);
          const double d_omega = std::fabs(omega - literal.omega);
          EXPECT_LE(d_omega, s.twist.d_omega) << "omega " << literal.omega;
          worst_omega = std::max(worst_omega, d_omega / s.twist.d_omega);
          const double cosines[] = {s.twist.spot2_cosine_first, s.twist.spot2_cosine_second};
          for (size_t pass = 0; pass < 2; ++pass) {
            const double d_cosine = std::fabs(cosines[pass] - literal.spot2_cosine[pass]);
            EXPECT_LE(d_cosine, 0.5 * s.twist.spot2_cosine_error);
            for (int i = 3; i <= c.spots.count; ++i) {
              const IndexBox& box = s.boxes[pass][static_cast<size_t>(i - 1)];
              const math::Vec3f& f = literal.fractional[pass][static_cast<size_t>(i - 1)];
              for (size_t j = 0; j < 3; ++j) {
                const double d = std::fabs(f[j] - box.centre[j]);
                EXPECT_LE(d, 0.5 * box.radius[j]) << "spot " << i << " component " << j;
                worst_index = std::max(worst_index, d / box.radius[j]);
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(pairs, 500u);
  // The exact values stay far inside (at the time of writing they use at most 4 % of a bound),
  // and the bounds are not so wide as to be useless.
  EXPECT_LT(worst_omega, 0.5);
  EXPECT_GT(worst_omega, 1e-4);
  EXPECT_GT(worst_index, 1e-4);
}

TEST(SureRejections, GiveUpWhenTheTwistCannotBeBounded) {
  // Fundamental spots 0.00001 cm apart: phi12 is far below the smallest sine that bounds the twist
  // ratio r = sin(g / 2) / sin(theta), and no pass may be called rejected.
  MeasuredSpots spots;
  spots.count = 3;
  spots.normal[0] = SpotToNormal(0.5f, 0.7f, 3.0f);
  spots.normal[1] = SpotToNormal(0.50001f, 0.7f, 3.0f);
  spots.normal[2] = SpotToNormal(-1.2f, 0.3f, 3.0f);
  const SearchSettings settings{4, 1.0f, 0.1f};
  const CellMetric metric = MakeCellMetric({4, 4, 4}, {90, 90, 90});
  const double phi12 = AngleFromCosine(CosineBetween(spots.normal[0], spots.normal[1]));
  ASSERT_LT(std::sin(phi12), 1e-4);
  const RejectionFrame frame =
      PrepareRejectionFrame(settings, spots, metric, BravaisLattice::kPrimitive, phi12);
  const RejectionFirstPlane first{};
  for (const double cosine : {1.0, std::cos(phi12 / 2.0)}) {
    const PairTwist twist = EstimateTwist(frame, first, {1, 0, 0}, 1.0, cosine);
    EXPECT_FALSE(twist.usable) << cosine;
    EXPECT_FALSE(FurtherSpotsReject(frame, first, twist, true));
  }
}

// The largest single-precision tolerance at which `accepts` is false, and the next one, where it
// is true, found by halving between a false and a true value.
float EdgeBelow(float off, float on, const std::function<bool(float)>& accepts) {
  for (int step = 0; step < 200; ++step) {
    const float middle = off + 0.5f * (on - off);
    if (middle == off || middle == on) break;
    (accepts(middle) ? on : off) = middle;
  }
  return off;
}

TEST(SureRejections, HoldAtTheEdgesOfBothTolerances) {
  // For accepted passes of generated cases, the angular tolerance at which spot 2 stops lying
  // within three of them of its plane, and the index tolerance at which a further spot stops
  // being indexed: just below, at and above each edge, the pre-filter rejects only what the
  // literal steps reject.
  std::mt19937 rng(1234);
  size_t edges = 0, flips = 0;
  for (const pair_support::CaseCrystal& cc : pair_support::kCaseCrystals) {
    const int n = cc.lattice == BravaisLattice::kRhombohedralOnHexagonal ? 3 : 2;
    const GeneratedCase base = pair_support::MakeCase(cc, 5, n, 2.0f, 0.15f, rng);
    SCOPED_TRACE(base.name);
    std::vector<std::array<Triple, 2>> accepted;
    Tally ignored;
    ExpectScreenSound(base, ignored, &accepted);
    for (size_t a = 0; a < accepted.size() && a < 4; ++a) {
      const Triple t1 = accepted[a][0], t2 = accepted[a][1];
      const auto literal_at = [&](float angular, float index) {
        GeneratedCase c = base;
        c.settings.angular_tolerance = angular;
        c.settings.index_tolerance = index;
        return c;
      };
      const auto pass_accepted = [&](const GeneratedCase& c) {
        const pair_support::LiteralPair p =
            pair_support::LiteralPairPasses(c.crystal, c.settings, c.spots, t1, t2);
        return p.in_window && (p.first_accepted || p.second_accepted);
      };
      // The tolerance at which the pass stops being accepted, by either of its tests (the
      // angle window, spot 2 within three angular tolerances, a spot near integers).
      const float angular_edge = EdgeBelow(0.0f, base.settings.angular_tolerance, [&](float t) {
        return pass_accepted(literal_at(t, base.settings.index_tolerance));
      });
      const float index_edge = EdgeBelow(0.0f, base.settings.index_tolerance, [&](float t) {
        return pass_accepted(literal_at(base.settings.angular_tolerance, t));
      });
      for (const bool angular : {true, false}) {
        const float off = angular ? angular_edge : index_edge;
        const float on = std::nextafter(off, 10.0f);
        const auto at = [&](float t) {
          return angular ? literal_at(t, base.settings.index_tolerance)
                         : literal_at(base.settings.angular_tolerance, t);
        };
        if (pass_accepted(at(off)) != pass_accepted(at(on))) ++flips;
        for (const float t : {std::nextafter(off, 0.0f), off, on, std::nextafter(on, 10.0f)}) {
          const GeneratedCase c = at(t);
          const pair_support::LiteralPair literal =
              pair_support::LiteralPairPasses(c.crystal, c.settings, c.spots, t1, t2);
          if (!literal.in_window) continue;
          const PassRejections sure = pair_support::Screened(
              pair_support::MakeScreen(c.crystal, c.settings, c.spots), t1, t2);
          EXPECT_FALSE(sure.first && literal.first_accepted) << "tolerance " << t;
          EXPECT_FALSE(sure.second && literal.second_accepted) << "tolerance " << t;
        }
        ++edges;
      }
    }
  }
  EXPECT_GT(edges, 20u);
  EXPECT_GT(flips, 10u);  // the edges found are edges of the exact decision
}

}  // namespace
