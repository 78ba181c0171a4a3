// The twists of one first plane that the further spots surely refuse, sector by sector.
#include "identify/fast/twist_sectors.h"

#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "identify/index_spot.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace backlaue {

#define BACKLAUE_HAVE_AVX2_PATH 1
#endif

namespace {
using namespace index_refusal_detail;
// The index rounding of the exact path, taken four times, as for the box of a pair.
constexpr double kIndexRounding = 4.0 * 0x1p-23;
// How often a thread puts its further spots in order again.
constexpr int kPlanesPerOrder = 64;
// The arrays of sectors handed to RefuseSectors run on by this much.
constexpr size_t kVectorPadding = 8;
// Room for the double-precision rounding of the slope and of the magnitude bound.
constexpr double kSlopeMargin = 1.01;
constexpr double kMagnitudeMargin = 1.0 + 1e-9;
constexpr double kRounder = 0x1.8p52;  // adding and taking it away rounds to an integer

// The test of one sector on one spot: the usual box (every component surely significant, the
// shrink surely not made), normalised by its smallest component, then, as IndexSpotRefusesBox
// does for such a box too wide for its tables, every multiplier up to the last that can index it.
// True: refused. The vector loop makes the same test in single precision, with margins.
inline bool RefusedSector(const SectorTest& t, const TwistSpot& spot, const math::Vec3d& r,
                          double widest, double c, double s) {
  double f[3], a[3];
  for (size_t j = 0; j < 3; ++j) {
    f[j] = spot.f0[j] + c * spot.f1[j] + s * spot.f2[j];
    a[j] = std::fabs(f[j]);
  }
  const double smallest = std::min(std::min(a[0], a[1]), a[2]);
  const double largest = std::max(std::max(a[0], a[1]), a[2]);
  const bool no_shrink = t.rhombohedral || std::max(a[0], a[1]) - widest >= kShrinkBelow;
  // Written so that an undefined value fails.
  if (!(no_shrink && smallest - widest > kNegligible && widest <= 0.1 * smallest)) return false;
  const double inverse = 1.0 / smallest;
  const double stretch = inverse * (1.0 + 2.0 * widest * inverse);
  if (!(largest * inverse < kLargestNormalised)) return false;
  const size_t least = a[0] == smallest ? 0 : (a[1] == smallest ? 1 : 2);
  const size_t p = least == 0 ? 1 : 0, q = least == 2 ? 1 : 2;
  const double np = f[p] * inverse, nq = f[q] * inverse;
  const double sp = (r[p] + std::fabs(np) * widest) * stretch +
                    std::fabs(np) * 2.0 * kFloatRounding + kSmallestFloat;
  const double sq = (r[q] + std::fabs(nq) * widest) * stretch +
                    std::fabs(nq) * 2.0 * kFloatRounding + kSmallestFloat;
  if (!(sp < kWidest && sq < kWidest)) return false;
  // From the first multiplier at which a component is surely beyond what IndexSpot takes, none
  // indexes the box (as in IndexSpotRefusesBox).
  const double growth = std::max(std::fabs(np) - sp, std::fabs(nq) - sq);
  for (int m = 1; m <= kLargestMultiplier; ++m) {
    const double factor = m;
    if (factor * growth > t.multiplier_limit) break;
    const double x = np * factor, rx = sp * factor;
    const double dx = std::fabs(x - ((x + kRounder) - kRounder));
    if (dx > rx + t.near || std::fabs(x) - rx - t.reach > t.bound) continue;
    const double y = nq * factor, ry = sq * factor;
    const double dy = std::fabs(y - ((y + kRounder) - kRounder));
    if (dy > ry + t.near || std::fabs(y) - ry - t.reach > t.bound) continue;
    return false;
  }
  return true;
}

void RefuseSectorsPlain(const SectorTest& t, const TwistSpot& spot, double h, const double* cosines,
                        const double* sines, size_t count, uint8_t* refused) {
  const math::Vec3d r = SectorRadius(spot, h);
  const double widest = std::max(std::max(r[0], r[1]), r[2]);
  for (size_t k = 0; k < count; ++k) {
    if (RefusedSector(t, spot, r, widest, cosines[k], sines[k])) refused[k] = 1;
  }
}

#ifdef BACKLAUE_HAVE_AVX2_PATH
// The vector loop works in single precision, eight sectors at once, on a box widened for its own
// rounding: each single-precision operation is within 2^-24 of its exact result, relative, and
// every quantity below takes a margin several times that of the operations behind it, so that a
// sector it refuses the plain double-precision loop would refuse too. std::max(a, b) is
// (a < b) ? b : a and std::min(a, b) is (b < a) ? b : a; the comparisons are false for an
// undefined value, as in the plain loop.
#define BACKLAUE_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline
BACKLAUE_AVX2 __m256 Abs(__m256 x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
BACKLAUE_AVX2 __m256 Gt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
BACKLAUE_AVX2 __m256 Ge(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
BACKLAUE_AVX2 __m256 Lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
BACKLAUE_AVX2 __m256 Le(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
BACKLAUE_AVX2 __m256 Eq(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
BACKLAUE_AVX2 __m256 Max(__m256 a, __m256 b) { return _mm256_blendv_ps(a, b, Lt(a, b)); }
BACKLAUE_AVX2 __m256 Min(__m256 a, __m256 b) { return _mm256_blendv_ps(a, b, Lt(b, a)); }
BACKLAUE_AVX2 __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
BACKLAUE_AVX2 __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
BACKLAUE_AVX2 __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
BACKLAUE_AVX2 __m256 Set(double x) { return _mm256_set1_ps(static_cast<float>(x)); }
BACKLAUE_AVX2 __m256 Load8(const double* p) {
  return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(p + 4)),
                         _mm256_cvtpd_ps(_mm256_loadu_pd(p)));
}
#undef BACKLAUE_AVX2

// Relative margins of the single-precision loop: kTiny above the rounding of one operation (used
// where a few roundings meet), and a single-precision value of a bound moved outwards by it.
constexpr double kTiny = 0x1p-20;
float Up(double x) { return static_cast<float>(x * (1.0 + kTiny)); }
float Down(double x) { return static_cast<float>(x * (1.0 - kTiny)); }

// RefusedSector on eight sectors at once in single precision.
[[gnu::target("avx2")]] void RefuseSectorsAvx2(const SectorTest& t, const TwistSpot& spot, double h,
                                               const double* cosines, const double* sines,
                                               size_t count, uint8_t* refused) {
  const math::Vec3d radius = SectorRadius(spot, h);
  __m256 f0[3], f1[3], f2[3], r[3];
  double widest_value = 0.0;
  for (size_t j = 0; j < 3; ++j) {
    f0[j] = Set(spot.f0[j]);
    f1[j] = Set(spot.f1[j]);
    f2[j] = Set(spot.f2[j]);
    // The centre is worked out from single-precision terms (six roundings at most); the box grows
    // by that much.
    const double terms = std::fabs(spot.f0[j]) + std::fabs(spot.f1[j]) + std::fabs(spot.f2[j]);
    const double widened = radius[j] + terms * 8.0 * 0x1p-24;
    r[j] = Set(Up(widened));
    widest_value = std::max(widest_value, static_cast<double>(Up(widened)));
  }
  const __m256 widest = Set(widest_value);
  const __m256 one = Set(1.0), tiny = Set(kTiny);
  const __m256 negligible = Set(Up(kNegligible));
  const __m256 shrink_below = Set(Up(kShrinkBelow));
  const __m256 tenth = Set(Down(0.1));
  const __m256 largest_normalised = Set(Down(kLargestNormalised));
  const __m256 float_rounding = Set(Up(2.0 * kFloatRounding));
  const __m256 smallest_float = Set(Up(kSmallestFloat));
  const __m256 widest_spread = Set(Down(kWidest));
  const __m256 limit = Set(Up(t.multiplier_limit));
  const __m256 near = Set(Up(t.near));
  const __m256 rounder = Set(0x1.8p23);  // adding and taking it away rounds a float below 2^22
  const __m256 all_lanes = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  const bool no_shrink_always = t.rhombohedral;
  // The arrays run on to a whole number of eight; the lanes past `count` are not written.
  for (size_t k = 0; k < count; k += 8) {
    const __m256 c = Load8(cosines + k), s = Load8(sines + k);
    __m256 f[3], a[3];
    for (size_t j = 0; j < 3; ++j) {
      f[j] = Add(Add(f0[j], Mul(c, f1[j])), Mul(s, f2[j]));
      a[j] = Abs(f[j]);
    }
    const __m256 smallest = Min(Min(a[0], a[1]), a[2]);
    const __m256 largest = Max(Max(a[0], a[1]), a[2]);
    // Differences of numbers near smallest: off by at most tiny * smallest.
    __m256 ok = _mm256_and_ps(Gt(Sub(Sub(smallest, widest), Mul(tiny, smallest)), negligible),
                              Le(widest, Mul(tenth, smallest)));
    if (!no_shrink_always) {
      const __m256 larger = Max(a[0], a[1]);
      ok = _mm256_and_ps(ok, Ge(Sub(Sub(larger, widest), Mul(tiny, larger)), shrink_below));
    }
    if (_mm256_movemask_ps(ok) == 0) continue;
    const __m256 inverse = _mm256_div_ps(one, smallest);
    // stretch >= 1 / (smallest - widest) with room for its three roundings.
    const __m256 stretch =
        Mul(Mul(inverse, Add(one, Mul(Mul(Set(2.0), widest), inverse))), Add(one, tiny));
    ok = _mm256_and_ps(ok, Lt(Mul(largest, inverse), largest_normalised));
    const __m256 least0 = Eq(a[0], smallest);
    const __m256 least1 = _mm256_andnot_ps(least0, Eq(a[1], smallest));
    const __m256 least2 = _mm256_andnot_ps(_mm256_or_ps(least0, least1), all_lanes);
    // The normalised centres, two roundings from the exact quotients; the spreads take that too.
    const __m256 np = Mul(_mm256_blendv_ps(f[0], f[1], least0), inverse);
    const __m256 nq = Mul(_mm256_blendv_ps(f[2], f[1], least2), inverse);
    const __m256 rp = _mm256_blendv_ps(r[0], r[1], least0);
    const __m256 rq = _mm256_blendv_ps(r[2], r[1], least2);
    const __m256 anp = Abs(np), anq = Abs(nq);
    const __m256 sp =
        Mul(Add(Add(Add(Mul(Add(rp, Mul(anp, widest)), stretch), Mul(anp, float_rounding)),
                    smallest_float),
                Mul(anp, tiny)),
            Add(one, tiny));
    const __m256 sq =
        Mul(Add(Add(Add(Mul(Add(rq, Mul(anq, widest)), stretch), Mul(anq, float_rounding)),
                    smallest_float),
                Mul(anq, tiny)),
            Add(one, tiny));
    ok = _mm256_and_ps(ok, _mm256_and_ps(Lt(sp, widest_spread), Lt(sq, widest_spread)));
    if (_mm256_movemask_ps(ok) == 0) continue;
    // A lower bound of the smallest magnitude of the two components per unit of the multiplier.
    const __m256 growth = Mul(Max(Sub(anp, sp), Sub(anq, sq)), Sub(one, tiny));
    // The multipliers to try: up to the last below the cut-off of any lane.
    const __m256 quotient = _mm256_div_ps(limit, _mm256_max_ps(growth, Set(1e-30)));
    alignas(32) float quotients[8];
    _mm256_store_ps(quotients, _mm256_and_ps(quotient, ok));
    float most = 0.0f;
    for (const float q : quotients) most = std::max(most, q);
    const int multipliers =
        most >= kLargestMultiplier ? kLargestMultiplier : static_cast<int>(most) + 1;
    // Each "off" test is made against its bound grown by a few roundings of the terms it compares
    // (the tests of the bound of an index are left out: the cut-off takes nearly all of them).
    const __m256 four_tiny = Mul(Set(4.0), tiny);
    const __m256 sp_grown = Mul(sp, Add(one, four_tiny)), sq_grown = Mul(sq, Add(one, four_tiny));
    const __m256 anp_part = Mul(anp, four_tiny), anq_part = Mul(anq, four_tiny);
    // With room for the rounding of the differences below (terms of at most 2.5).
    const __m256 near_grown = Add(Mul(near, Add(one, four_tiny)), Set(0x1p-21));
    __m256 fits = _mm256_setzero_ps();
    __m256 searching = ok;
    for (int m = 1; m <= multipliers; ++m) {
      const __m256 factor = Set(m);
      searching = _mm256_andnot_ps(Gt(Mul(Mul(factor, growth), Sub(one, tiny)), limit), searching);
      const __m256 x = Mul(np, factor), y = Mul(nq, factor);
      const __m256 dx = Abs(Sub(x, Sub(Add(x, rounder), rounder)));
      const __m256 dy = Abs(Sub(y, Sub(Add(y, rounder), rounder)));
      const __m256 x_off =
          Gt(Sub(Sub(dx, Mul(sp_grown, factor)), Mul(anp_part, factor)), near_grown);
      const __m256 y_off =
          Gt(Sub(Sub(dy, Mul(sq_grown, factor)), Mul(anq_part, factor)), near_grown);
      fits = _mm256_or_ps(fits, _mm256_andnot_ps(_mm256_or_ps(x_off, y_off), searching));
    }
    const int refused_lanes = _mm256_movemask_ps(_mm256_andnot_ps(fits, ok));
    const size_t lanes = std::min<size_t>(8, count - k);
    for (size_t lane = 0; lane < lanes; ++lane) {
      if ((refused_lanes >> lane) & 1) refused[k + lane] = 1;
    }
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif
}  // namespace

void MakeTwistSpots(const RejectionFrame& frame, const RejectionFirstPlane& first,
                    std::vector<TwistSpot>& spots) {
  spots.clear();
  for (int i = 2; i < frame.spot_count; ++i) {
    const size_t s = static_cast<size_t>(i);
    const math::Vec3d& w = first.onto_axis[s];
    const math::Mat3d& m = first.to_indices;
    TwistSpot spot;
    const double across = std::sqrt(w[1] * w[1] + w[2] * w[2]);
    for (size_t j = 0; j < 3; ++j) {
      spot.f0[j] = m[j][0] * w[0];
      spot.f1[j] = m[j][1] * w[1] + m[j][2] * w[2];
      spot.f2[j] = m[j][1] * w[2] - m[j][2] * w[1];
      spot.base[j] = frame.radius_base[s][j];
      spot.slope[j] = frame.row_length[j] * across * kSlopeMargin;
      spot.magnitude[j] =
          (std::fabs(spot.f0[j]) + std::sqrt(spot.f1[j] * spot.f1[j] + spot.f2[j] * spot.f2[j])) *
          kMagnitudeMargin;
    }
    spots.push_back(spot);
  }
}

math::Vec3d SectorRadius(const TwistSpot& spot, double h) {
  math::Vec3d r{};
  for (size_t j = 0; j < 3; ++j) {
    const double turn = h * spot.slope[j];
    r[j] = spot.base[j] + turn + kIndexRounding * (spot.magnitude[j] + turn);
  }
  return r;
}

SectorTest PrepareSectorTest(const RejectionFrame& frame) {
  SectorTest t;
  const IndexRefusal& refusal = frame.refusal;
  t.usable = frame.usable && refusal.usable;
  if (!t.usable) return t;
  t.rhombohedral = refusal.lattice == BravaisLattice::kRhombohedralOnHexagonal;
  t.near = static_cast<double>(refusal.index_tolerance) + 1e-9;
  t.multiplier_limit = refusal.multiplier_limit;
  t.reach = refusal.reach;
  t.bound = refusal.bound;
  return t;
}

void RefuseSectors(const SectorTest& test, const TwistSpot& spot, double h, const double* cosines,
                   const double* sines, size_t count, uint8_t* refused, bool vector) {
  if (!test.usable) return;
#ifdef BACKLAUE_HAVE_AVX2_PATH
  if (vector && HasAvx2()) {
    RefuseSectorsAvx2(test, spot, h, cosines, sines, count, refused);
    return;
  }
#endif
  (void)vector;
  RefuseSectorsPlain(test, spot, h, cosines, sines, count, refused);
}

const TwistSectors::Centres& TwistSectors::SectorCentres() {
  // The same for every search: worked out once.
  static const Centres centres = [] {
    Centres out;
    for (int level = 0; level <= kLevels; ++level) {
      const int count = kCoarse << level;
      auto& c = out.cosines[static_cast<size_t>(level)];
      auto& s = out.sines[static_cast<size_t>(level)];
      c.resize(static_cast<size_t>(count));
      s.resize(static_cast<size_t>(count));
      for (int k = 0; k < count; ++k) {
        const double centre = -kPi + (k + 0.5) * (2.0 * kPi / count);
        c[static_cast<size_t>(k)] = std::cos(centre);
        s[static_cast<size_t>(k)] = std::sin(centre);
      }
    }
    return out;
  }();
  return centres;
}

TwistSectors::TwistSectors(const RejectionFrame& frame)
    : test_(PrepareSectorTest(frame)), centres_(SectorCentres()) {}

void TwistSectors::FindAllowed(const RejectionFrame& frame, const RejectionFirstPlane& first,
                               Scratch& scratch) const {
  scratch.allowed.clear();
  // Every twist is allowed when nothing can be proved.
  const auto allow_all = [&]() {
    for (uint32_t k = 0; k < static_cast<uint32_t>(kFinest); ++k) scratch.allowed.push_back(k);
  };
  if (!test_.usable || frame.spot_count < 3) {
    allow_all();
    return;
  }
  MakeTwistSpots(frame, first, scratch.spots);

  // Any order gives the same sectors; the most refusing spots first leave the fewest to test.
  const size_t spot_count = scratch.spots.size();
  if (scratch.order.size() != spot_count) {
    scratch.order.resize(spot_count);
    for (size_t i = 0; i < spot_count; ++i) scratch.order[i] = static_cast<int>(i);
    scratch.shown.assign(spot_count, 0);
    scratch.refusing.assign(spot_count, 0);
  }
  if (++scratch.planes_since_order >= kPlanesPerOrder) {
    scratch.planes_since_order = 0;
    // The share each refuses of what it is shown, compared without dividing.
    std::stable_sort(scratch.order.begin(), scratch.order.end(), [&](int a, int b) {
      const size_t x = static_cast<size_t>(a), y = static_cast<size_t>(b);
      return static_cast<double>(scratch.refusing[x]) * static_cast<double>(scratch.shown[y] + 1) >
             static_cast<double>(scratch.refusing[y]) * static_cast<double>(scratch.shown[x] + 1);
    });
  }

  // The live sectors with the cosines and sines of their centres, kept together as they thin out.
  std::vector<uint32_t>& live = scratch.live;
  std::vector<double>& cosines = scratch.cosines;
  std::vector<double>& sines = scratch.sines;
  live.resize(static_cast<size_t>(kCoarse));
  for (uint32_t k = 0; k < static_cast<uint32_t>(kCoarse); ++k) live[k] = k;
  for (int level = 0; level <= kLevels && !live.empty(); ++level) {
    const double h = kPi / (kCoarse << level);
    const auto& level_cosines = centres_.cosines[static_cast<size_t>(level)];
    const auto& level_sines = centres_.sines[static_cast<size_t>(level)];
    cosines.resize(live.size());
    sines.resize(live.size());
    for (size_t k = 0; k < live.size(); ++k) {
      cosines[k] = level_cosines[live[k]];
      sines[k] = level_sines[live[k]];
    }
    for (const int index : scratch.order) {
      const TwistSpot& spot = scratch.spots[static_cast<size_t>(index)];
      const size_t n = live.size();
      // Padded to whole vectors of sectors.
      cosines.resize(n + kVectorPadding, 0.0);
      sines.resize(n + kVectorPadding, 0.0);
      scratch.refused.assign(n, 0);
      RefuseSectors(test_, spot, h, cosines.data(), sines.data(), n, scratch.refused.data());
      size_t kept = 0;
      for (size_t k = 0; k < n; ++k) {
        live[kept] = live[k];
        cosines[kept] = cosines[k];
        sines[kept] = sines[k];
        kept += scratch.refused[k] == 0 ? 1 : 0;
      }
      live.resize(kept);
      cosines.resize(kept);
      sines.resize(kept);
      if (level == 0) {
        scratch.shown[static_cast<size_t>(index)] += n;
        scratch.refusing[static_cast<size_t>(index)] += n - kept;
      }
      if (live.empty()) break;
    }
    if (level < kLevels) {
      std::vector<uint32_t>& next = scratch.next;
      next.clear();
      for (const uint32_t k : live) {
        next.push_back(2 * k);
        next.push_back(2 * k + 1);
      }
      live.swap(next);
    }
  }
  scratch.allowed.assign(live.begin(), live.end());
}

bool TwistSectors::MayPass(const std::vector<uint32_t>& allowed, double c, double s, double d) {
  if (allowed.empty()) return false;
  // The sector of the twist, and its neighbours as far as d reaches; around the turn as needed.
  const double tau = std::atan2(s, c);
  const double width = 2.0 * kPi / kFinest;
  if (!std::isfinite(tau) || !(d >= 0.0) || d >= kPi / 4.0) return true;
  const long low = static_cast<long>(std::floor((tau - d + kPi) / width)) - 1;
  const long high = static_cast<long>(std::floor((tau + d + kPi) / width)) + 1;
  for (long k = low; k <= high; ++k) {
    const long wrapped = ((k % kFinest) + kFinest) % kFinest;
    if (std::binary_search(allowed.begin(), allowed.end(), static_cast<uint32_t>(wrapped)))
      return true;
  }
  return false;
}

}  // namespace backlaue
