// The exhaustive search of orientations that explain the two fundamental spots.
#include "identify/solution_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "geometry/geometry.h"
#include "crystal/reflection_rules.h"
#include "identify/fast/direction_cells.h"
#include "identify/fast/prepared_turns.h"
#include "identify/search_angles.h"
#include "identify/fast/sure_rejection.h"
#include "identify/verify_candidate.h"

namespace {
constexpr double kTiny = 1e-9;
constexpr float kHalfTurn = kSinglePrecisionPi;  // 3.1415927

// The candidate planes in loop order, with what every pair needs of them. The unit vectors are
// also kept column by column and grouped by direction for the first look at the pairs.
struct Candidates {
  std::vector<int32_t> code;
  std::vector<Vec3> cartesian;
  std::vector<double> norm;
  std::vector<Vec3d> precise;           // the Cartesian vectors in double precision
  std::vector<double> inverse_norm;
  std::vector<float> ux, uy, uz;
  DirectionCells cells;
  size_t size() const { return code.size(); }
};

// The measured geometry shared by every pair.
struct SpotFrame {
  double phi12 = 0.0;      // angle between the fundamental normals
  double azimuth_s1 = 0.0;
  double elevation_s1 = 0.0;
  float phi = 0.0f;        // azimuth of S1, degrees
  double tolerance = 0.0;  // angular tolerance, radians
  // Cosines outside this window cannot pass the angle test. The window is computed in single
  // precision from unit vectors; its margin exceeds that rounding many times over, and the exact
  // test still decides.
  float cosine_low = -std::numeric_limits<float>::infinity();
  float cosine_high = std::numeric_limits<float>::infinity();
  // The angle test on the exact cosine without its arctangent: a cosine inside the first window
  // surely passes, one outside the second surely fails, and only those in between (within 1e-7
  // radians of a bound, far beyond the 2e-8 by which the arctangent form can differ from the
  // arc cosine) take the arctangent.
  double sure_pass_low = std::numeric_limits<double>::infinity();
  double sure_pass_high = -std::numeric_limits<double>::infinity();
  double sure_fail_below = -std::numeric_limits<double>::infinity();
  double sure_fail_above = std::numeric_limits<double>::infinity();
  PreparedRotation to_azimuth{}, from_azimuth{};  // RotateVector by (-phi, 0, 0) and (phi, 0, 0)
};

// What one first plane fixes for all its pairs: the turns that put it on S1 and, once a pass
// needs them, their inverse.
struct FirstPlane {
  float alpha = 0.0f;
  float beta = 0.0f;
  Vec3 axis{};  // the plane vector after the four turns, parallel to S1
  PreparedRotation by_alpha{}, by_beta{};
  PreparedAxis onto{};  // RotateAboutAxis onto the axis
  bool has_inverse = false;
  PreparedInverse inverse{};
};

// RotateVector by (alpha, 0, 0), (-phi, 0, 0), (0, beta, 0), (phi, 0, 0).
void TurnOntoFirstSpot(const FirstPlane& first, const SpotFrame& f, Vec3& v) {
  Rotate(first.by_alpha, v);
  Rotate(f.to_azimuth, v);
  Rotate(first.by_beta, v);
  Rotate(f.from_azimuth, v);
}

SpotFrame MakeSpotFrame(const SearchSettings& settings, const MeasuredSpots& spots) {
  SpotFrame f;
  const Vec3& s1 = spots.normal[0];
  const Vec3& s2 = spots.normal[1];
  f.phi12 = AngleFromCosine(CosineBetween(s1, s2));
  // S1 of a back reflection has a positive x component.
  f.azimuth_s1 = std::atan(double{s1[1]} / s1[0]);
  if (f.azimuth_s1 < 0.0) f.azimuth_s1 += 2.0 * kPi;
  f.elevation_s1 = std::atan(s1[2] / std::sqrt(double{s1[0]} * s1[0] + double{s1[1]} * s1[1]));
  f.phi = static_cast<float>(f.azimuth_s1 * kRadToDeg);
  f.to_azimuth = PrepareRotation({-f.phi, 0.0f, 0.0f});
  f.from_azimuth = PrepareRotation({f.phi, 0.0f, 0.0f});
  f.tolerance = settings.angular_tolerance * kDegToRad;
  if (std::isfinite(f.tolerance)) {
    constexpr double kMargin = 1e-5;
    const double lowest_angle = std::max(0.0, f.phi12 - f.tolerance);
    const double highest_angle = std::min(kPi / 2.0, f.phi12 + f.tolerance);
    f.cosine_low = static_cast<float>(std::cos(highest_angle) - kMargin);
    f.cosine_high = static_cast<float>(std::cos(lowest_angle) + kMargin);

    constexpr double kAngleMargin = 1e-7;
    const double low = f.phi12 - f.tolerance, high = f.phi12 + f.tolerance;
    if (high - kAngleMargin >= 0.0) {
      f.sure_pass_low = high - kAngleMargin >= kPi ? -1.0 : std::cos(high - kAngleMargin);
    }
    if (low + kAngleMargin <= kPi) {
      f.sure_pass_high = low + kAngleMargin <= 0.0 ? 1.0 : std::cos(low + kAngleMargin);
    }
    if (high + kAngleMargin < kPi) f.sure_fail_below = std::cos(high + kAngleMargin);
    if (low - kAngleMargin > 0.0) f.sure_fail_above = std::cos(low - kAngleMargin);
  }
  return f;
}

FirstPlane MakeFirstPlane(const Vec3& p1, const SpotFrame& f) {
  const AzimuthElevation ae = PlaneAzimuthElevation(p1);
  FirstPlane first;
  first.alpha = static_cast<float>(-(ae.azimuth - f.azimuth_s1) * kRadToDeg);
  first.beta = static_cast<float>((ae.elevation - f.elevation_s1) * kRadToDeg);
  first.by_alpha = PrepareRotation({first.alpha, 0.0f, 0.0f});
  first.by_beta = PrepareRotation({0.0f, first.beta, 0.0f});
  first.axis = p1;
  TurnOntoFirstSpot(first, f, first.axis);
  first.onto = PrepareAxisOnto(first.axis);
  return first;
}

// The twist about S1 that brings the turned second plane onto S2: a point at the cone angle theta
// from the axis moves by the chord angle g when turned by omega, sin(g/2) = sin(theta) sin(omega/2).
float TwistAboutFirstSpot(const Vec3& s2, const Vec3& turned_p2, double theta) {
  const double g = AngleFromCosine(CosineBetween(s2, turned_p2));
  const double chord = std::sin(g / 2.0);
  const double cone = std::sin(theta);
  const double r = cone > 0.0 ? chord / cone : (chord > 0.0 ? 2.0 : 0.0);
  if (std::fabs(1.0 - r * r) < kTiny || r > 1.0) return kHalfTurn;
  return static_cast<float>(2.0 * std::atan(r / std::sqrt(1.0 - r * r)));
}

struct SearchInputs {
  const Candidates& candidates;
  const SpotFrame& frame;
  const CellMetric& metric;
  const CrystalDefinition& crystal;
  const SearchSettings& settings;
  const MeasuredSpots& spots;
  const RejectionFrame& rejection;
};

// A pair that passed the angle test: its second plane, cosine, angle when worked out, and the
// estimate of its twist.
struct PairInWindow {
  uint32_t j;
  double cosine;
  double theta;
  bool have_theta;
  PairTwist twist;
};

// Working space of one thread, kept from one first plane to the next.
struct PlaneScratch {
  WindowScratch window;
  std::vector<uint32_t> near;
  std::vector<PairInWindow> pairs;
};

// All solutions whose first plane is candidate i, in the order of the second planes.
void SearchFirstPlane(size_t i, const SearchInputs& in, PlaneScratch& scratch,
                      std::vector<Solution>& found) {
  const Candidates& cand = in.candidates;
  const SpotFrame& f = in.frame;
  FirstPlane first = MakeFirstPlane(cand.cartesian[i], f);
  const RejectionFirstPlane sure_first = PrepareRejectionFirstPlane(
      in.rejection, {first.by_alpha, f.to_azimuth, first.by_beta, f.from_azimuth}, first.onto,
      in.spots);
  const Vec3& p1 = cand.cartesian[i];
  const double n1 = cand.norm[i];
  // First, the second planes whose cosine with this one, on unit vectors in single precision,
  // lies in the window; then, for those few, the exact test and the orientation.
  std::vector<uint32_t>& near = scratch.near;
  DirectionsInWindow(cand.cells, cand.ux[i], cand.uy[i], cand.uz[i], f.cosine_low, f.cosine_high,
                     static_cast<uint32_t>(i), scratch.window, near);

  // The exact angle test, then the twist estimate of every pair that passes it, in loops with
  // few branches so that the processor can work on several pairs at once; then, in the order of
  // the second planes, the rest.
  std::vector<PairInWindow>& pairs = scratch.pairs;
  pairs.clear();
  for (const uint32_t j : near) {
    const double nj = cand.norm[j];
    // The angle test exactly as it is defined: only acute pairs, within the tolerance.
    const double c = Dot(p1, cand.cartesian[j]) / (n1 * nj);
    if (c < 0.0 || std::fabs(c) < kTiny) continue;
    double theta = 0.0;
    bool have_theta = false;
    if (!(c >= f.sure_pass_low && c <= f.sure_pass_high)) {
      if (c < f.sure_fail_below || c > f.sure_fail_above) continue;
      theta = AngleFromCosine(c);
      have_theta = true;
      if (std::fabs(theta - f.phi12) > f.tolerance) continue;
    }
    pairs.push_back({j, c, theta, have_theta, {}});
  }
  for (PairInWindow& pair : pairs) {
    pair.twist = EstimateTwist(in.rejection, sure_first, cand.precise[pair.j],
                               cand.inverse_norm[pair.j], pair.cosine);
  }

  Solution row;
  for (const PairInWindow& pair : pairs) {
    // Passes that surely reject need neither the exact twist nor their verification.
    const PairTwist& twist = pair.twist;
    if (twist.spot2_rejects_first && twist.spot2_rejects_second) continue;
    const bool reject_first =
        twist.spot2_rejects_first || FurtherSpotsReject(in.rejection, sure_first, twist, true);
    const bool reject_second =
        twist.spot2_rejects_second || FurtherSpotsReject(in.rejection, sure_first, twist, false);
    if (reject_first && reject_second) continue;

    const uint32_t j = pair.j;
    const Vec3& p2c = cand.cartesian[j];
    double theta = pair.have_theta ? pair.theta : AngleFromCosine(pair.cosine);
    if (theta < f.phi12) theta = f.phi12;
    Vec3 turned_p2 = p2c;
    TurnOntoFirstSpot(first, f, turned_p2);
    const float omega = TwistAboutFirstSpot(in.spots.normal[1], turned_p2, theta);

    if (!first.has_inverse) {
      first.inverse = PrepareInverse(first.alpha, first.beta, f.phi, first.axis);
      first.has_inverse = true;
    }
    row.codes[1] = cand.code[j];
    row.codes[0] = cand.code[i];
    float accepted_omega = omega;
    bool accepted = false;
    if (!reject_first) {
      accepted = VerifyPreparedCandidate(first.inverse, PrepareTwist(-omega), p2c, in.spots,
                                         in.settings, in.metric, in.crystal.lattice, row);
    }
    if (!accepted && !reject_second) {
      accepted_omega = -omega;
      accepted = VerifyPreparedCandidate(first.inverse, PrepareTwist(omega), p2c, in.spots,
                                         in.settings, in.metric, in.crystal.lattice, row);
    }
    if (!accepted) continue;
    row.alpha = first.alpha;
    row.beta = first.beta;
    row.phi = f.phi;
    row.omega = accepted_omega;
    found.push_back(row);
    if (found.size() >= static_cast<size_t>(kMaxSolutions)) return;  // no later one is needed
  }
}

Candidates CandidatePlanes(const CrystalDefinition& crystal, int n) {
  Candidates list;
  for (int h = -n; h <= n; ++h) {
    for (int k = -n; k <= n; ++k) {
      for (int l = -n; l <= n; ++l) {
        if (!IsCandidatePlane(h, k, l, n, crystal.system, crystal.lattice)) continue;
        Vec3 v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
        IndicesToCartesian(crystal.lengths, crystal.angles, v);
        list.code.push_back(IndexCode(h, k, l));
        list.cartesian.push_back(v);
        const double norm = Norm(v);
        list.norm.push_back(norm);
        list.precise.push_back({v[0], v[1], v[2]});
        list.inverse_norm.push_back(1.0 / norm);
        list.ux.push_back(static_cast<float>(v[0] / norm));
        list.uy.push_back(static_cast<float>(v[1] / norm));
        list.uz.push_back(static_cast<float>(v[2] / norm));
      }
    }
  }
  list.cells = GroupDirections(list.ux, list.uy, list.uz);
  return list;
}
}  // namespace

SolutionTable SearchSolutions(const CrystalDefinition& crystal, const SearchSettings& settings,
                              const MeasuredSpots& spots, int threads) {
  SolutionTable table;
  if (spots.count < 2) return table;
  const Candidates candidates = CandidatePlanes(crystal, settings.max_test_index);
  if (candidates.size() == 0) return table;
  const SpotFrame frame = MakeSpotFrame(settings, spots);
  const CellMetric metric = MakeCellMetric(crystal.lengths, crystal.angles);
  const RejectionFrame rejection =
      PrepareRejectionFrame(settings, spots, metric, crystal.lattice, frame.phi12);
  const SearchInputs inputs{candidates, frame, metric, crystal, settings, spots, rejection};

  // A block of consecutive first planes is one piece of work (a first plane takes microseconds,
  // so the pieces are made long enough that handing them out costs little). Pieces finish in any
  // order; the table is the results concatenated in the order of the first planes, cut at the
  // 1000th solution. Once the finished pieces at the front hold 1000 solutions, no later piece
  // can matter.
  const size_t planes = candidates.size();
  int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::clamp(workers, 1, static_cast<int>(std::min<size_t>(planes, 256)));
  const size_t block =
      workers == 1 ? 1 : std::max<size_t>(1, planes / (static_cast<size_t>(workers) * 32));
  const size_t pieces = (planes + block - 1) / block;
  std::vector<std::vector<Solution>> results(planes);
  std::vector<char> done(pieces, 0);
  std::atomic<size_t> next{0};
  std::atomic<bool> enough{false};
  std::mutex front_lock;
  size_t front = 0;        // pieces 0 .. front-1 are finished
  size_t front_total = 0;  // their solutions

  auto work = [&]() {
    PlaneScratch scratch;
    for (;;) {
      if (enough.load(std::memory_order_relaxed)) return;
      const size_t piece = next.fetch_add(1);
      if (piece >= pieces) return;
      for (size_t i = piece * block; i < std::min(planes, (piece + 1) * block); ++i) {
        SearchFirstPlane(i, inputs, scratch, results[i]);
      }
      std::lock_guard<std::mutex> lock(front_lock);
      done[piece] = 1;
      while (front < pieces && done[front]) {
        for (size_t i = front * block; i < std::min(planes, (front + 1) * block); ++i) {
          front_total += results[i].size();
        }
        ++front;
      }
      if (front_total >= static_cast<size_t>(kMaxSolutions)) enough = true;
    }
  };

  if (workers == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }

  const size_t finished_planes = std::min(planes, front * block);
  for (size_t i = 0; i < finished_planes; ++i) {
    for (const Solution& s : results[i]) {
      table.solutions.push_back(s);
      if (table.solutions.size() == static_cast<size_t>(kMaxSolutions)) {
        table.overflowed = true;
        return table;
      }
    }
  }
  return table;
}
