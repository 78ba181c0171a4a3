// The exhaustive search of orientations that explain the two fundamental spots.
//
// The pairs are those of the nested loops, in their order; what is fast here only leaves out work
// whose outcome is known. The candidate planes are listed once. For each first plane, the second
// planes whose cosine with it lies in a window a little wider than the angle test are found among
// cells of directions; a quick double-precision look at both verification passes of each pair
// (identify/fast/sure_rejection.h) proves most of them rejected, and only the others take the
// exact path. When first planes have many pairs, a first plane is first screened by the twists its
// further spots allow (identify/fast/twist_sectors.h): most have none, and need no window at all.
// Solutions go to a collection that keeps the first 1000 in loop order, from any number of
// threads, and says when a first plane can no longer matter.
#include "identify/solution_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "core/parallel_parts.h"
#include "crystal/index_code.h"
#include "crystal/reflection_rules.h"
#include "geometry/geometry.h"
#include "identify/fast/direction_cells.h"
#include "identify/fast/prepared_turns.h"
#include "identify/fast/sure_rejection.h"
#include "identify/fast/twist_sectors.h"
#include "identify/search_angles.h"
#include "identify/verify_candidate.h"

namespace backlaue {

namespace {
constexpr double kTiny = 1e-9;
// The twist screen needs two further spots at least, and costs as much as about a hundred pairs
// of a first plane even when it refuses every twist: below that, it is not prepared.
constexpr int kScreenFromSpots = 4;
constexpr double kScreenFromPairs = 100.0;
// When the first worker first weighs helpers, and when again if it is still alone (a plane now
// and then takes many times the others).
constexpr size_t kPlanesBeforeEstimate = 8;
constexpr size_t kPlanesForFirstLook = 2;
constexpr double kEstimateAfter = 200e-6;  // seconds
constexpr double kEstimateAgainAfter = 1e-3;
constexpr float kHalfTurn = kSinglePrecisionPi;  // 3.1415927

// The candidate planes in loop order, with what every pair needs of them. The unit vectors, column
// by column, are for the first look at the pairs.
struct Candidates {
  std::vector<int32_t> code;
  std::vector<math::Vec3f> cartesian;
  std::vector<double> norm;
  std::vector<float> ux, uy, uz;
  size_t size() const { return code.size(); }
};

// The measured geometry shared by every pair.
struct SpotFrame {
  double phi12 = 0.0;  // angle between the fundamental normals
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
  math::Vec3f axis{};  // the plane vector after the four turns, parallel to S1
  PreparedRotation by_alpha{}, by_beta{};
  PreparedAxis onto{};  // RotateAboutAxis onto the axis
  bool has_inverse = false;
  PreparedInverse inverse{};
};

// RotateVector by (alpha, 0, 0), (-phi, 0, 0), (0, beta, 0), (phi, 0, 0).
math::Vec3f TurnOntoFirstSpot(const FirstPlane& first, const SpotFrame& f, math::Vec3f v) {
  v = Rotate(first.by_alpha, v);
  v = Rotate(f.to_azimuth, v);
  v = Rotate(first.by_beta, v);
  return Rotate(f.from_azimuth, v);
}

SpotFrame MakeSpotFrame(const SearchSettings& settings, const MeasuredSpots& spots) {
  SpotFrame f;
  const math::Vec3f& s1 = spots.normal[0];
  const math::Vec3f& s2 = spots.normal[1];
  f.phi12 = AngleFromCosine(CosineBetween(s1, s2));
  // S1, the bisector of the ray and the way back along the beam, has a positive x component
  // and so an azimuth in (-pi/2, pi/2) modulo 2 pi.
  const AzimuthElevation s1_angles =
      DirectionAngles(math::VectorCast<double>(s1), AzimuthForm::kOfPlane)
          .value_or(AzimuthElevation{});
  f.azimuth_s1 = s1_angles.azimuth;
  f.elevation_s1 = s1_angles.elevation;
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

// nullopt for the plane 0 0 0, which has no direction to turn.
std::optional<FirstPlane> MakeFirstPlane(const math::Vec3f& p1, const SpotFrame& f) {
  const std::optional<AzimuthElevation> ae =
      DirectionAngles(math::VectorCast<double>(p1), AzimuthForm::kOfPlane);
  if (!ae) return std::nullopt;
  FirstPlane first;
  first.alpha = static_cast<float>(-(ae->azimuth - f.azimuth_s1) * kRadToDeg);
  first.beta = static_cast<float>((ae->elevation - f.elevation_s1) * kRadToDeg);
  first.by_alpha = PrepareRotation({first.alpha, 0.0f, 0.0f});
  first.by_beta = PrepareRotation({0.0f, first.beta, 0.0f});
  first.axis = p1;
  first.axis = TurnOntoFirstSpot(first, f, first.axis);
  first.onto = PrepareAxisOnto(first.axis);
  return first;
}

// The twist about S1 that brings the turned second plane onto S2: a point at the cone angle theta
// from the axis moves by the chord angle g when turned by omega, sin(g/2) = sin(theta)
// sin(omega/2).
float TwistAboutFirstSpot(const math::Vec3f& s2, const math::Vec3f& turned_p2, double theta) {
  const double g = AngleFromCosine(CosineBetween(s2, turned_p2));
  const double chord = std::sin(g / 2.0);
  const double cone = std::sin(theta);
  const double r = cone > 0.0 ? chord / cone : (chord > 0.0 ? 2.0 : 0.0);
  if (std::fabs(1.0 - r * r) < kTiny || r > 1.0) return kHalfTurn;
  return static_cast<float>(2.0 * std::atan(r / std::sqrt(1.0 - r * r)));
}

// Finds the second planes in the cosine window of a first plane: among every candidate for the
// first few first planes, then through the candidates grouped into cells, built once enough first
// planes have been searched for the grouping to pay (a search that fills its table at once never
// builds them). Both ways give the same set.
class WindowFinder {
 public:
  explicit WindowFinder(const Candidates& candidates) : candidates_(candidates) {}

  void Find(size_t i, float low, float high, WindowScratch& scratch, std::vector<uint32_t>& near) {
    const Candidates& c = candidates_;
    if (state_.load(std::memory_order_acquire) != kReady &&
        planes_seen_.fetch_add(1, std::memory_order_relaxed) >= kPlanesBeforeCells) {
      int expected = kNone;
      if (state_.compare_exchange_strong(expected, kBuilding)) {
        cells_ = GroupDirections(c.ux, c.uy, c.uz);
        state_.store(kReady, std::memory_order_release);
      }
    }
    if (state_.load(std::memory_order_acquire) == kReady) {
      DirectionsInWindow(cells_, c.ux[i], c.uy[i], c.uz[i], low, high, static_cast<uint32_t>(i),
                         scratch, near);
    } else {
      EveryDirectionInWindow(c.ux, c.uy, c.uz, c.ux[i], c.uy[i], c.uz[i], low, high,
                             static_cast<uint32_t>(i), near);
    }
  }

 private:
  static constexpr int kPlanesBeforeCells = 16;
  static constexpr int kNone = 0, kBuilding = 1, kReady = 2;
  const Candidates& candidates_;
  std::atomic<int> planes_seen_{0};
  std::atomic<int> state_{kNone};
  DirectionCells cells_;
};

struct SearchInputs {
  const Candidates& candidates;
  WindowFinder& window;
  const SpotFrame& frame;
  const TwistSectors* sectors;  // null: no first plane is screened by its twists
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
  TwistSectors::Scratch sectors;
  WindowScratch window;
  std::vector<uint32_t> near;
  std::vector<PairInWindow> pairs;
};

// The first kMaxSolutions solutions in loop order, gathered from any number of threads. A solution
// is known by its first plane and its rank among the solutions of that plane; the collection keeps
// the smallest keys only, so that it never holds more than the table, and once it is full it
// tells which first planes can still matter.
class FirstSolutions {
 public:
  // Whether a solution of first plane i could still be among the first kMaxSolutions.
  bool PlaneMatters(size_t i) const { return i <= last_plane_.load(std::memory_order_relaxed); }

  // Offers the solution of that rank of plane i. False when it is not among the first
  // kMaxSolutions, and so neither is any later solution of the plane.
  bool Offer(size_t plane, uint32_t rank, const Solution& solution) {
    const Key key{plane, rank};
    std::lock_guard<std::mutex> guard(lock_);
    if (heap_.size() == static_cast<size_t>(kMaxSolutions) && !(key < heap_.front().key))
      return false;
    heap_.push_back({key, solution});
    std::push_heap(heap_.begin(), heap_.end(), Later);
    if (heap_.size() > static_cast<size_t>(kMaxSolutions)) {
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      heap_.pop_back();
    }
    if (heap_.size() == static_cast<size_t>(kMaxSolutions)) {
      last_plane_.store(heap_.front().key.plane, std::memory_order_relaxed);
    }
    return true;
  }

  // The table in loop order; marked overflowed when it holds kMaxSolutions.
  SolutionTable Take() {
    std::sort_heap(heap_.begin(), heap_.end(), Later);
    SolutionTable table;
    table.solutions.reserve(heap_.size());
    for (const Entry& e : heap_) table.solutions.push_back(e.solution);
    table.overflowed = table.solutions.size() == static_cast<size_t>(kMaxSolutions);
    heap_.clear();
    return table;
  }

 private:
  struct Key {
    size_t plane;
    uint32_t rank;
    bool operator<(const Key& other) const {
      return plane != other.plane ? plane < other.plane : rank < other.rank;
    }
  };
  struct Entry {
    Key key;
    Solution solution;
  };
  static bool Later(const Entry& a, const Entry& b) { return a.key < b.key; }  // max-heap by key

  std::mutex lock_;
  std::vector<Entry> heap_;
  std::atomic<size_t> last_plane_{std::numeric_limits<size_t>::max()};
};

// Whether a worker screens its next first plane by the twists its further spots allow. Whether
// that pays depends on the case (how many pairs a first plane has, how many twists the further
// spots refuse); both ways give the same solutions, so a worker times both on a few planes now
// and then and keeps to the faster one in between.
class ScreenChoice {
 public:
  ScreenChoice(bool available, TwistScreen wanted) : available_(available), wanted_(wanted) {}

  bool Next() const {
    if (!available_ || wanted_ == TwistScreen::kNever) return false;
    if (wanted_ == TwistScreen::kAlways) return true;
    switch (phase_) {
      case Phase::kTimeScreened:
        return true;
      case Phase::kTimePlain:
        return false;
      case Phase::kKeep:
        return screen_faster_;
    }
    return false;
  }

  void Took(bool screened, std::chrono::steady_clock::duration time) {
    if (!available_ || wanted_ != TwistScreen::kWhenItPays) return;
    ++planes_;
    switch (phase_) {
      case Phase::kTimeScreened:
        screened_time_ += time;
        if (planes_ == kTrial) Enter(Phase::kTimePlain);
        break;
      case Phase::kTimePlain:
        // Ends as soon as the plain way has cost more than the screened one did.
        plain_time_ += time;
        if (plain_time_ > screened_time_ || planes_ == kTrial) {
          const bool faster = plain_time_ > screened_time_;
          // The same answer twice: the next trial comes later.
          keep_ = faster == screen_faster_ ? std::min(2 * keep_, kLongestKeep) : kShortestKeep;
          screen_faster_ = faster;
          Enter(Phase::kKeep);
        }
        break;
      case Phase::kKeep:
        if (planes_ == keep_) {
          screened_time_ = plain_time_ = {};
          Enter(Phase::kTimeScreened);
        }
        break;
    }
    (void)screened;
  }

 private:
  enum class Phase { kTimeScreened, kTimePlain, kKeep };
  static constexpr int kTrial = 16;  // planes timed each way at most
  static constexpr int kShortestKeep = 256, kLongestKeep = 16384;
  void Enter(Phase phase) {
    phase_ = phase;
    planes_ = 0;
  }
  bool available_;
  TwistScreen wanted_;
  Phase phase_ = Phase::kTimeScreened;
  int planes_ = 0;
  int keep_ = kShortestKeep;  // planes searched the faster way before the next trial
  std::chrono::steady_clock::duration screened_time_{}, plain_time_{};
  bool screen_faster_ = true;
};

// All solutions whose first plane is candidate i, in the order of the second planes, offered to
// the collection until it takes no more of them; first screened by its twists if `screen`.
void SearchFirstPlane(size_t i, const SearchInputs& in, bool screen, PlaneScratch& scratch,
                      FirstSolutions& found) {
  const Candidates& cand = in.candidates;
  const SpotFrame& f = in.frame;
  std::optional<FirstPlane> made = MakeFirstPlane(cand.cartesian[i], f);
  if (!made) return;
  FirstPlane& first = *made;
  const RejectionFirstPlane sure_first = PrepareRejectionFirstPlane(
      in.rejection, {first.by_alpha, f.to_azimuth, first.by_beta, f.from_azimuth}, first.onto,
      in.spots);
  // A first plane whose twists the further spots all refuse has no solution.
  const std::vector<uint32_t>* allowed = nullptr;
  if (screen) {
    in.sectors->FindAllowed(in.rejection, sure_first, scratch.sectors);
    if (scratch.sectors.allowed.empty()) return;
    allowed = &scratch.sectors.allowed;
  }
  const math::Vec3f& p1 = cand.cartesian[i];
  const double n1 = cand.norm[i];
  // First, the second planes whose cosine with this one, on unit vectors in single precision,
  // lies in the window; then, for those few, the exact test and the orientation.
  std::vector<uint32_t>& near = scratch.near;
  in.window.Find(i, f.cosine_low, f.cosine_high, scratch.window, near);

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
    const math::Vec3f& p2 = cand.cartesian[pair.j];
    pair.twist = EstimateTwist(in.rejection, sure_first, {p2[0], p2[1], p2[2]},
                               1.0 / cand.norm[pair.j], pair.cosine);
  }

  Solution row;
  uint32_t rank = 0;
  for (const PairInWindow& pair : pairs) {
    // Passes that surely reject need neither the exact twist nor their verification.
    const PairTwist& twist = pair.twist;
    if (twist.spot2_rejects_first && twist.spot2_rejects_second) continue;
    const auto outside_sectors = [&](bool first_pass) {
      return allowed != nullptr && twist.usable &&
             !TwistSectors::MayPass(*allowed, twist.cos_w, first_pass ? twist.sin_w : -twist.sin_w,
                                    twist.d_omega);
    };
    const bool reject_first = twist.spot2_rejects_first || outside_sectors(true) ||
                              FurtherSpotsReject(in.rejection, sure_first, twist, true);
    const bool reject_second = twist.spot2_rejects_second || outside_sectors(false) ||
                               FurtherSpotsReject(in.rejection, sure_first, twist, false);
    if (reject_first && reject_second) continue;

    const uint32_t j = pair.j;
    const math::Vec3f& p2c = cand.cartesian[j];
    double theta = pair.have_theta ? pair.theta : AngleFromCosine(pair.cosine);
    if (theta < f.phi12) theta = f.phi12;
    math::Vec3f turned_p2 = p2c;
    turned_p2 = TurnOntoFirstSpot(first, f, turned_p2);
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
    if (!found.Offer(i, rank++, row)) return;  // no later one is needed
  }
}

// The candidate planes in loop order, with what every pair needs of them.
void AddCandidatePlanes(const CellMetric& metric, const ReflectionRules& rules, int n,
                        Candidates& list) {
  const size_t side = 2 * static_cast<size_t>(n) + 1;
  const size_t most = side * side * side;
  list.code.reserve(most);
  list.cartesian.reserve(most);
  list.norm.reserve(most);
  list.ux.reserve(most);
  list.uy.reserve(most);
  list.uz.reserve(most);
  // Greatest common divisors of 0 to n, tabulated for the indices a code holds.
  const bool tabulated = n <= kLargestCodedIndex;
  const size_t row = tabulated ? static_cast<size_t>(n) + 1 : 0;
  std::vector<uint8_t> gcd_of(row * row);
  for (size_t a = 0; a < row; ++a) {
    for (size_t b = 0; b < row; ++b) gcd_of[a * row + b] = static_cast<uint8_t>(std::gcd(a, b));
  }
  const auto gcd = [&](int a, int b) {
    return tabulated
               ? static_cast<int>(gcd_of[static_cast<size_t>(a) * row + static_cast<size_t>(b)])
               : std::gcd(a, b);
  };
  for (int h = -n; h <= n; ++h) {
    for (int k = -n; k <= n; ++k) {
      const int g_hk = gcd(std::abs(h), std::abs(k));
      for (int l = -n; l <= n; ++l) {
        // IsCandidatePlane, with the divisor masks tabulated.
        if (!rules.IsCandidate(h, k, l, gcd(g_hk, std::abs(l)))) continue;
        // IndicesToCartesian, with the metric worked out once.
        const auto xyz = CartesianOfIndices(metric, static_cast<float>(h), static_cast<float>(k),
                                            static_cast<float>(l));
        const math::Vec3f v{static_cast<float>(xyz[0]), static_cast<float>(xyz[1]),
                            static_cast<float>(xyz[2])};
        list.code.push_back(IndexCode(h, k, l));
        list.cartesian.push_back(v);
        const double norm = Norm(v);
        const double inverse = 1.0 / norm;
        list.norm.push_back(norm);
        // Only for the first look at the pairs, whose window leaves room for their rounding.
        list.ux.push_back(static_cast<float>(v[0] * inverse));
        list.uy.push_back(static_cast<float>(v[1] * inverse));
        list.uz.push_back(static_cast<float>(v[2] * inverse));
      }
    }
  }
}

// The candidate planes in loop order. (Worked out on one thread: on several, the faults of the
// fresh pages cost more than the arithmetic they share.)
Candidates CandidatePlanes(const CrystalDefinition& crystal, int n) {
  Candidates list;
  if (n < 1) return list;
  const ReflectionRules rules(crystal.system, crystal.lattice, n);
  const CellMetric metric = MakeCellMetric(crystal.lengths, crystal.angles);
  AddCandidatePlanes(metric, rules, n, list);
  return list;
}
// When the first worker, still alone, weighs helpers: after the first few planes and again
// now and then, from the rate of the planes since the first ones (which carry the first faults).
class HelperWeighing {
 public:
  explicit HelperWeighing(size_t planes) : planes_(planes) {}

  // The threads in all that the rest of the planes is worth now, or 1 when this is no time to
  // weigh them or they are not worth it.
  int Threads(size_t done, int most) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (warm_planes_ == 0 && done >= kPlanesBeforeEstimate / 2) {
      warm_planes_ = done;
      warm_seconds_ = elapsed;
    }
    if (done < weigh_at_planes_ && elapsed < weigh_at_seconds_) {
      // Work worth every thread even at a quarter of the first planes' rate need not wait.
      if (done != kPlanesForFirstLook) return 1;
      const double rate = elapsed / static_cast<double>(done);
      const double remaining = rate * static_cast<double>(planes_ - std::min(planes_, done));
      return ThreadsWorthHaving(remaining / 4.0, most) == most ? most : 1;
    }
    weigh_at_planes_ = planes_;
    weigh_at_seconds_ = std::max(kEstimateAgainAfter, 2.0 * elapsed);
    const double rate = done > warm_planes_
                            ? (elapsed - warm_seconds_) / static_cast<double>(done - warm_planes_)
                            : elapsed / static_cast<double>(std::max<size_t>(1, done));
    return ThreadsWorthHaving(rate * static_cast<double>(planes_ - std::min(planes_, done)), most);
  }

 private:
  const size_t planes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  size_t weigh_at_planes_ = kPlanesBeforeEstimate;
  double weigh_at_seconds_ = kEstimateAfter;
  size_t warm_planes_ = 0;  // the first planes, and the time they took
  double warm_seconds_ = 0.0;
};
}  // namespace

SearchRun RunSearch(const CrystalDefinition& crystal, const SearchSettings& settings,
                    const MeasuredSpots& spots, const SearchOptions& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  SearchRun run;
  if (spots.count < 2) return run;
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int threads = options.threads > 0 ? options.threads : cores;
  const Candidates candidates = CandidatePlanes(crystal, settings.max_test_index);
  if (candidates.size() == 0) return run;
  const SpotFrame frame = MakeSpotFrame(settings, spots);
  const CellMetric metric = MakeCellMetric(crystal.lengths, crystal.angles);
  const RejectionFrame rejection =
      PrepareRejectionFrame(settings, spots, metric, crystal.lattice, frame.phi12);
  WindowFinder window(candidates);
  // About as many pairs as the share of the sphere that the cosine window covers.
  const double pairs_per_plane =
      static_cast<double>(candidates.size()) *
      std::max(0.0, (std::min(1.0, static_cast<double>(frame.cosine_high)) -
                     std::max(-1.0, static_cast<double>(frame.cosine_low))) /
                        2.0);
  std::optional<TwistSectors> sectors;
  const bool may_pay = spots.count >= kScreenFromSpots && pairs_per_plane >= kScreenFromPairs;
  if (options.twist_screen == TwistScreen::kAlways ||
      (options.twist_screen == TwistScreen::kWhenItPays && may_pay)) {
    sectors.emplace(rejection);
  }
  const SearchInputs inputs{candidates, window,  frame,    sectors ? &*sectors : nullptr,
                            metric,     crystal, settings, spots,
                            rejection};

  // A block of consecutive first planes is one piece of work (a first plane takes microseconds,
  // so the pieces are made long enough that handing them out costs little); the first planes are
  // handed out one at a time, since a table may fill in them. Pieces are handed out in the order
  // of their planes; each solution goes to the collection of the first solutions, and a worker
  // ends as soon as its next first plane can no longer matter.
  const size_t planes = candidates.size();
  const int workers = std::clamp(threads, 1, static_cast<int>(std::min<size_t>(planes, 256)));
  const size_t singles = std::min(planes, static_cast<size_t>(workers) * 4);
  const size_t block =
      workers == 1 ? 1 : std::max<size_t>(1, planes / (static_cast<size_t>(workers) * 32));
  const size_t pieces = singles + (planes - singles + block - 1) / block;
  const auto piece_begin = [&](size_t piece) {
    return piece < singles ? piece : std::min(planes, singles + (piece - singles) * block);
  };
  FirstSolutions found;
  std::atomic<size_t> next{0};
  std::atomic<size_t> planes_done{0};
  std::atomic<bool> stop{false};

  // The first worker starts the others only once the planes it has done show that the rest is
  // worth them, and as many as it is worth, so that a small search costs no threads.
  std::mutex pool_lock;
  std::condition_variable all_done;
  std::vector<std::thread> pool;
  int running = 0;  // worker threads not yet finished, under pool_lock
  std::function<void(bool)> work;
  const auto launch = [&](bool first) {  // under pool_lock
    ++running;
    pool.emplace_back([&, first]() {
      work(first);
      std::lock_guard<std::mutex> guard(pool_lock);
      if (--running == 0) all_done.notify_all();
    });
  };
  work = [&](bool first) {
    PlaneScratch scratch;
    ScreenChoice choice(sectors.has_value(), options.twist_screen);
    bool helpers_started = !first || workers == 1;
    HelperWeighing weighing(planes);
    for (;;) {
      const size_t piece = next.fetch_add(1);
      if (piece >= pieces) return;
      const size_t end = piece_begin(piece + 1);
      for (size_t i = piece_begin(piece); i < end; ++i) {
        // Planes are handed out in increasing order, so once this one cannot matter, no later
        // one can.
        if (stop.load(std::memory_order_relaxed) || !found.PlaneMatters(i)) return;
        const bool screen = choice.Next();
        const Clock::time_point plane_start = Clock::now();
        SearchFirstPlane(i, inputs, screen, scratch, found);
        choice.Took(screen, Clock::now() - plane_start);
        planes_done.fetch_add(1, std::memory_order_relaxed);
      }
      if (helpers_started) continue;
      const int wanted = weighing.Threads(planes_done.load(std::memory_order_relaxed), workers);
      if (wanted > 1) {
        helpers_started = true;
        std::lock_guard<std::mutex> guard(pool_lock);
        for (int w = 1; w < wanted; ++w) launch(false);
      }
    }
  };

  const bool watched =
      options.progress || options.cancel != nullptr || options.time_limit.has_value();
  if (!watched) {
    work(true);
  } else {
    // The workers run on their own threads; this one watches the clock, the cancel flag and the
    // progress callback.
    const Clock::duration interval =
        std::max<Clock::duration>(options.progress_interval, std::chrono::milliseconds(1));
    std::unique_lock<std::mutex> wait_lock(pool_lock);
    launch(true);
    while (running > 0) {
      // Wake at the next report, or at the time limit if it comes first.
      Clock::duration wait = interval;
      if (options.time_limit) {
        wait =
            std::min(wait, std::max<Clock::duration>(Clock::duration::zero(),
                                                     start + *options.time_limit - Clock::now()));
      }
      all_done.wait_for(wait_lock, wait, [&] { return running == 0; });
      if (running == 0) break;
      wait_lock.unlock();
      // The cancel flag and a refusing progress callback are two ways to ask for the same stop.
      // NOLINTNEXTLINE(bugprone-branch-clone)
      if (options.cancel != nullptr && options.cancel->load()) {
        run.end = SearchEnd::kCancelled;
      } else if (options.time_limit && Clock::now() - start > *options.time_limit) {
        run.end = SearchEnd::kTimedOut;
      } else if (options.progress && !options.progress(static_cast<double>(planes_done.load()) /
                                                       static_cast<double>(planes))) {
        run.end = SearchEnd::kCancelled;
      }
      if (run.end != SearchEnd::kFinished) stop = true;
      wait_lock.lock();
    }
  }
  for (std::thread& t : pool) t.join();
  if (run.end != SearchEnd::kFinished) return run;
  run.table = found.Take();
  return run;
}

SearchRun RunSearchAnyPlacement(const CrystalDefinition& crystal, const SearchSettings& settings,
                                const MeasuredSpots& spots, const SearchOptions& options) {
  const math::Vec3f& s1 = spots.normal[0];
  const math::Vec3f& s2 = spots.normal[1];
  if (spots.count < 2 ||
      double{s1[0]} * s2[0] + double{s1[1]} * s2[1] + double{s1[2]} * s2[2] >= 0.0) {
    return RunSearch(crystal, settings, spots, options);
  }
  MeasuredSpots reversed = spots;
  for (float& c : reversed.normal[1]) c = -c;
  SearchRun run = RunSearch(crystal, settings, reversed, options);
  for (Solution& solution : run.table.solutions) {
    const math::Vec3f hkl = DecodeIndexCode(solution.codes[1]);
    solution.codes[1] =
        IndexCode(-static_cast<int>(hkl[0]), -static_cast<int>(hkl[1]), -static_cast<int>(hkl[2]));
  }
  return run;
}

SolutionTable SearchSolutions(const CrystalDefinition& crystal, const SearchSettings& settings,
                              const MeasuredSpots& spots, int threads) {
  SearchOptions options;
  options.threads = threads;
  return RunSearch(crystal, settings, spots, options).table;
}

}  // namespace backlaue
