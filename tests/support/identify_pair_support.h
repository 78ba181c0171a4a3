// One candidate pair of the search worked out by the literal steps, the same pair as the
// pre-filter of the fast search sees it, and generated identification cases.
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"
#include "identify/fast/prepared_turns.h"
#include "identify/fast/sure_rejection.h"
#include "identify/search_angles.h"
#include "identify/spot_normal.h"
#include "identify/verify_candidate.h"
#include "support/literal_search.h"
#include "support/test_crystals.h"

namespace backlaue {

namespace pair_support {

using Triple = std::array<int, 3>;

struct GeneratedCase {
  std::string name;
  CrystalDefinition crystal;
  SearchSettings settings;
  MeasuredSpots spots;
};

using CaseCrystal = test_crystals::TestCrystal;
inline constexpr const auto& kCaseCrystals = test_crystals::kTestCrystals;

// Spots of planes of the crystal in a random orientation (film coordinates rounded to 0.01 cm,
// as read from a film), each direction once, with their normals; the fundamental spots from
// planes within N = 2, the others within 4.
inline MeasuredSpots RandomPlaneSpots(const CrystalDefinition& crystal, int spot_count,
                                      std::mt19937& rng) {
  MeasuredSpots spots;
  std::uniform_real_distribution<float> turn(-180.0f, 180.0f);
  std::uniform_int_distribution<int> low_index(-2, 2);
  std::uniform_int_distribution<int> high_index(-4, 4);
  const math::Vec3f angles{turn(rng), turn(rng) / 2.0f, turn(rng)};
  const float scale = 100.0f * crystal.distance;  // hundredths of a centimetre
  int tries = 0;
  while (spots.count < spot_count && ++tries < 100000) {
    auto& pick = spots.count < 2 ? low_index : high_index;
    math::Vec3f v{static_cast<float>(pick(rng)), static_cast<float>(pick(rng)),
                  static_cast<float>(pick(rng))};
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) continue;
    v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
    v = RotateVector(angles, v);
    v = DiffractedDirection(v);
    if (v[0] < 0.3f) continue;
    const float x = std::nearbyint(-scale * v[1] / v[0]) / 100.0f;
    const float y = std::nearbyint(scale * v[2] / v[0]) / 100.0f;
    if (std::fabs(x) > 6.0f || std::fabs(y) > 6.0f) continue;
    bool seen = false;  // a harmonic of an earlier plane falls on its spot
    for (int j = 0; j < spots.count; ++j) {
      seen = seen || (spots.x[static_cast<size_t>(j)] == x && spots.y[static_cast<size_t>(j)] == y);
    }
    if (seen) continue;
    const size_t i = static_cast<size_t>(spots.count++);
    spots.x[i] = x;
    spots.y[i] = y;
  }
  for (int i = 0; i < spots.count; ++i) {
    const size_t s = static_cast<size_t>(i);
    spots.normal[s] = SpotToNormal(spots.x[s], spots.y[s], crystal.distance);
  }
  return spots;
}

// A case of RandomPlaneSpots with the settings given.
inline GeneratedCase MakeCase(const CaseCrystal& cc, int spot_count, int max_index, float angular,
                              float index, std::mt19937& rng) {
  GeneratedCase c;
  c.name = cc.name + ", " + std::to_string(spot_count) + " spots, N " + std::to_string(max_index) +
           ", tolerances " + std::to_string(angular) + " " + std::to_string(index);
  c.crystal = test_crystals::CrystalOf(cc);
  c.spots = RandomPlaneSpots(c.crystal, spot_count, rng);
  c.settings.max_test_index = static_cast<int16_t>(max_index);
  c.settings.angular_tolerance = angular;
  c.settings.index_tolerance = index;
  return c;
}

// The literal steps of the search for one ordered pair of triples.
struct LiteralPair {
  bool in_window = false;  // the angle test passes
  bool first_accepted = false, second_accepted = false;
  float omega = 0.0f;
  // For the passes with +omega and -omega: the cosine of spot 2 turned back with its plane, and
  // the fractional indices of every spot turned back (attempt 0; spots 3 on).
  std::array<double, 2> spot2_cosine{};
  std::array<std::array<math::Vec3f, kMaxSpots>, 2> fractional{};
};

inline LiteralPair LiteralPairPasses(const CrystalDefinition& crystal,
                                     const SearchSettings& settings, const MeasuredSpots& spots,
                                     const Triple& t1, const Triple& t2) {
  using namespace literal;
  LiteralPair out;
  const math::Vec3f s1 = spots.normal[0], s2 = spots.normal[1];
  const double phi12 = ArctangentAngle(DotOf(s1, s2) / (LengthOf(s1) * LengthOf(s2)));
  double az_s1 = std::atan(double{s1[1]} / s1[0]);
  if (az_s1 < 0.0) az_s1 += 2.0 * literal::kPi;
  const double el_s1 = std::atan(s1[2] / std::sqrt(double{s1[0]} * s1[0] + double{s1[1]} * s1[1]));
  const float phi = static_cast<float>(az_s1 * 57.29577951);

  math::Vec3f p1{static_cast<float>(t1[0]), static_cast<float>(t1[1]), static_cast<float>(t1[2])};
  p1 = IndicesToCartesian(crystal.lengths, crystal.angles, p1);
  math::Vec3f p2{static_cast<float>(t2[0]), static_cast<float>(t2[1]), static_cast<float>(t2[2])};
  p2 = IndicesToCartesian(crystal.lengths, crystal.angles, p2);
  const math::Vec3f p2c = p2;
  const double c = DotOf(p1, p2) / (LengthOf(p1) * LengthOf(p2));
  if (c < 0.0 || std::fabs(c) < 1e-9) return out;
  double theta = ArctangentAngle(c);
  if (std::fabs(theta - phi12) > settings.angular_tolerance * 0.01745329252) return out;
  out.in_window = true;
  if (theta < phi12) theta = phi12;
  const std::optional<AzimuthElevation> ae =
      DirectionAngles(math::VectorCast<double>(p1), AzimuthForm::kOfPlane);
  if (!ae) return out;
  const float alpha = static_cast<float>(-(ae->azimuth - az_s1) * 57.29577951);
  const float beta = static_cast<float>((ae->elevation - el_s1) * 57.29577951);
  for (math::Vec3f* p : {&p1, &p2}) {
    *p = RotateVector({alpha, 0.0f, 0.0f}, *p);
    *p = RotateVector({-phi, 0.0f, 0.0f}, *p);
    *p = RotateVector({0.0f, beta, 0.0f}, *p);
    *p = RotateVector({phi, 0.0f, 0.0f}, *p);
  }
  const double g = ArctangentAngle(DotOf(s2, p2) / (LengthOf(s2) * LengthOf(p2)));
  const double sin_theta = std::sin(theta);
  double r = 0.0;
  if (sin_theta > 0.0) {
    r = std::sin(g / 2.0) / sin_theta;
  } else if (std::sin(g / 2.0) > 0.0) {
    r = 2.0;
  }
  const float omega = (std::fabs(1.0 - r * r) < 1e-9 || r > 1.0)
                          ? 3.1415927f
                          : static_cast<float>(2.0 * std::atan(r / std::sqrt(1.0 - r * r)));
  Solution row;
  row.codes[1] = IndexCode(t2[0], t2[1], t2[2]);
  row.codes[0] = IndexCode(t1[0], t1[1], t1[2]);
  out.first_accepted =
      LiteralVerify(alpha, beta, phi, omega, p1, p2c, spots, settings, crystal, row);
  out.second_accepted =
      LiteralVerify(alpha, beta, phi, -omega, p1, p2c, spots, settings, crystal, row);
  out.omega = omega;
  for (size_t pass = 0; pass < 2; ++pass) {
    const float w = pass == 0 ? omega : -omega;
    for (int i = 2; i <= spots.count; ++i) {
      math::Vec3f v = spots.normal[static_cast<size_t>(i - 1)];
      v = RotateAboutAxis(v, p1, -w);
      v = RotateVector({-phi, 0.0f, 0.0f}, v);
      v = RotateVector({0.0f, -beta, 0.0f}, v);
      v = RotateVector({phi, 0.0f, 0.0f}, v);
      v = RotateVector({-alpha, 0.0f, 0.0f}, v);
      if (i == 2) {
        out.spot2_cosine[pass] = DotOf(p2c, v) / (LengthOf(p2c) * LengthOf(v));
        continue;
      }
      v = CartesianToIndices(v, crystal.lengths, crystal.angles);
      out.fractional[pass][static_cast<size_t>(i - 1)] = v;
    }
  }
  return out;
}

// What the pre-filter of the fast search shares between the pairs of one case.
struct PairScreen {
  CrystalDefinition crystal;
  MeasuredSpots spots;
  double az_s1 = 0.0, el_s1 = 0.0;
  float phi = 0.0f;
  RejectionFrame frame;
};

inline PairScreen MakeScreen(const CrystalDefinition& crystal, const SearchSettings& settings,
                             const MeasuredSpots& spots) {
  PairScreen p;
  p.crystal = crystal;
  p.spots = spots;
  const math::Vec3f& s1 = spots.normal[0];
  const double phi12 = AngleFromCosine(CosineBetween(s1, spots.normal[1]));
  p.az_s1 = std::atan(double{s1[1]} / s1[0]);
  if (p.az_s1 < 0.0) p.az_s1 += 2.0 * kPi;
  p.el_s1 = std::atan(s1[2] / std::sqrt(double{s1[0]} * s1[0] + double{s1[1]} * s1[1]));
  p.phi = static_cast<float>(p.az_s1 * kRadToDeg);
  const CellMetric metric = MakeCellMetric(crystal.lengths, crystal.angles);
  p.frame = PrepareRejectionFrame(settings, spots, metric, crystal.lattice, phi12);
  return p;
}

// The pre-filter's view of a pair: the twist estimate and the boxes of the further spots in both
// passes, from the pieces of the fast search.
struct ScreenedPair {
  PairTwist twist;
  std::array<std::array<IndexBox, kMaxSpots>, 2> boxes{};
  PassRejections verdict;
};

// The turns of one first plane as the literal steps find them, and what the pre-filter
// prepares of it.
struct ScreenedFirstPlane {
  math::Vec3f p1{};
  float alpha = 0.0f, beta = 0.0f, phi = 0.0f;
  math::Vec3f axis{};  // p1 after the four turns
  RejectionFirstPlane first;
};

inline ScreenedFirstPlane ScreenFirstPlane(const PairScreen& screen, const Triple& t1) {
  const CrystalDefinition& crystal = screen.crystal;
  ScreenedFirstPlane out;
  math::Vec3f& p1 = out.p1;
  p1 = {static_cast<float>(t1[0]), static_cast<float>(t1[1]), static_cast<float>(t1[2])};
  p1 = IndicesToCartesian(crystal.lengths, crystal.angles, p1);
  const std::optional<AzimuthElevation> ae =
      DirectionAngles(math::VectorCast<double>(p1), AzimuthForm::kOfPlane);
  if (!ae) return out;
  out.alpha = static_cast<float>(-(ae->azimuth - screen.az_s1) * kRadToDeg);
  out.beta = static_cast<float>((ae->elevation - screen.el_s1) * kRadToDeg);
  out.phi = screen.phi;
  const std::array<PreparedRotation, 4> turns = {
      PrepareRotation({out.alpha, 0.0f, 0.0f}), PrepareRotation({-out.phi, 0.0f, 0.0f}),
      PrepareRotation({0.0f, out.beta, 0.0f}), PrepareRotation({out.phi, 0.0f, 0.0f})};
  out.axis = p1;
  for (const PreparedRotation& r : turns) out.axis = Rotate(r, out.axis);
  out.first =
      PrepareRejectionFirstPlane(screen.frame, turns, PrepareAxisOnto(out.axis), screen.spots);
  return out;
}

// Whether the literal steps of a verification pass with the signed twist tau (omega in the pass
// with +omega, -omega in the other) refuse some further spot in its first attempt.
inline bool LiteralTwistRefused(const PairScreen& screen, const SearchSettings& settings,
                                const ScreenedFirstPlane& plane, float tau) {
  const CrystalDefinition& crystal = screen.crystal;
  for (int i = 3; i <= screen.spots.count; ++i) {
    math::Vec3f v = screen.spots.normal[static_cast<size_t>(i - 1)];
    v = RotateAboutAxis(v, plane.axis, -tau);
    v = RotateVector({-plane.phi, 0.0f, 0.0f}, v);
    v = RotateVector({0.0f, -plane.beta, 0.0f}, v);
    v = RotateVector({plane.phi, 0.0f, 0.0f}, v);
    v = RotateVector({-plane.alpha, 0.0f, 0.0f}, v);
    v = CartesianToIndices(v, crystal.lengths, crystal.angles);
    if (!IndexSpot(v, 0, settings.max_test_index, settings.index_tolerance, crystal.lattice)) {
      return true;
    }
  }
  return false;
}

inline ScreenedPair Screen(const PairScreen& screen, const Triple& t1, const Triple& t2) {
  const CrystalDefinition& crystal = screen.crystal;
  const ScreenedFirstPlane plane = ScreenFirstPlane(screen, t1);
  const math::Vec3f& p1 = plane.p1;
  const RejectionFirstPlane& first = plane.first;
  math::Vec3f p2{static_cast<float>(t2[0]), static_cast<float>(t2[1]), static_cast<float>(t2[2])};
  p2 = IndicesToCartesian(crystal.lengths, crystal.angles, p2);
  const double c = Dot(p1, p2) / (Norm(p1) * Norm(p2));
  const math::Vec3d p2d{p2[0], p2[1], p2[2]};
  ScreenedPair out;
  out.twist = EstimateTwist(screen.frame, first, p2d, 1.0 / Norm(p2), c);
  for (size_t pass = 0; pass < 2; ++pass) {
    for (int i = 3; i <= screen.spots.count; ++i) {
      out.boxes[pass][static_cast<size_t>(i - 1)] =
          FurtherSpotBox(screen.frame, first, out.twist, pass == 0, i);
    }
  }
  out.verdict = SureRejections(screen.frame, first, p2d, 1.0 / Norm(p2), c);
  return out;
}

inline PassRejections Screened(const PairScreen& screen, const Triple& t1, const Triple& t2) {
  return Screen(screen, t1, t2).verdict;
}

// The candidate triples of a case in loop order.
inline std::vector<Triple> CandidateTriples(const CrystalDefinition& crystal, int n) {
  std::vector<Triple> list;
  for (int h = -n; h <= n; ++h) {
    for (int k = -n; k <= n; ++k) {
      for (int l = -n; l <= n; ++l) {
        if (IsCandidatePlane(h, k, l, n, crystal.system, crystal.lattice))
          list.push_back({h, k, l});
      }
    }
  }
  return list;
}

}  // namespace pair_support

}  // namespace backlaue
