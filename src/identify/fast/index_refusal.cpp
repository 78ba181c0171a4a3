// Whether IndexSpot must refuse every fractional index triple in a small box around a value.
//
// The steps below follow IndexSpot (attempt 0) with each component held as a centre and a radius.
// Every single-precision operation of IndexSpot rounds its exact result by at most half a unit in
// the last place, a relative 2^-24; each radius grows by twice that after the operation it stands
// for, which also covers the rounding of this file's own double-precision arithmetic (about
// 1e-16 relative). A decision that the radii do not settle (a component on the significance
// threshold, a shrink that may or may not happen) gives up: the caller then runs IndexSpot.
#include "identify/fast/index_refusal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "crystal/crystal.h"
#include "crystal/index_code.h"
#include "identify/index_spot.h"

namespace backlaue {

namespace {
using namespace index_refusal_detail;
constexpr int kMostTriples = 8;  // integer triples worth trying for one multiplier

struct Interval {
  double lo, hi;
};

enum class Truth { kFalse, kTrue, kUnknown };

Truth Above(Interval x, double bound) {
  if (x.lo > bound) return Truth::kTrue;
  if (x.hi <= bound) return Truth::kFalse;
  return Truth::kUnknown;
}
Truth Below(Interval x, double bound) {
  if (x.hi < bound) return Truth::kTrue;
  if (x.lo >= bound) return Truth::kFalse;
  return Truth::kUnknown;
}
Truth Greater(Interval x, Interval y) {
  if (x.lo > y.hi) return Truth::kTrue;
  if (x.hi <= y.lo) return Truth::kFalse;
  return Truth::kUnknown;
}

// The magnitudes of a component: [max(0, |c| - r), |c| + r].
Interval Magnitude(double centre, double radius) {
  const double a = std::fabs(centre);
  return {std::max(0.0, a - radius), a + radius};
}

// Whether the shrink of attempt 0 happens: all its conditions true, or one of them false.
Truth Shrinks(const double (&centre)[3], const double (&radius)[3]) {
  const Interval ah = Magnitude(centre[0], radius[0]);
  const Interval ak = Magnitude(centre[1], radius[1]);
  const Interval al = Magnitude(centre[2], radius[2]);
  // The bound 0.0075 settles most boxes at once.
  if (ah.lo >= kShrinkBelow || ak.lo >= kShrinkBelow) return Truth::kFalse;
  const Truth conditions[] = {Below(ah, kShrinkBelow),
                              Below(ak, kShrinkBelow),
                              Above(ah, kNegligible),
                              Above(ak, kNegligible),
                              Greater(ah, ak),
                              Greater(al, {2.0 * ah.lo, 2.0 * ah.hi}),
                              Greater(al, {2.0 * ak.lo, 2.0 * ak.hi})};
  bool all_true = true;
  for (const Truth t : conditions) {
    if (t == Truth::kFalse) return Truth::kFalse;
    if (t != Truth::kTrue) all_true = false;
  }
  return all_true ? Truth::kTrue : Truth::kUnknown;
}

// Distance from x to the nearest integer, for |x| below 2^51: adding and taking away 1.5 * 2^52
// rounds to an integer in the current (nearest) rounding mode.
double DistanceToInteger(double x) {
  constexpr double kRounder = 0x1.8p52;
  const double nearest = (x + kRounder) - kRounder;
  return std::fabs(x - nearest);
}

// Bit m (1 to 8) set when m * x, for some x within `spread` of `centre`, lies within `near` of
// an integer. Written over all multipliers at once so that the compiler can use vector
// instructions.
unsigned NearIntegerMultipliers(double centre, double spread, double near) {
  double gap[kLargestMultiplier];
  for (int m = 0; m < kLargestMultiplier; ++m) {
    const double factor = m + 1;
    gap[m] = DistanceToInteger(centre * factor) - spread * factor;
  }
  unsigned bits = 0;
  for (int m = 0; m < kLargestMultiplier; ++m)
    bits |= static_cast<unsigned>(gap[m] <= near) << (m + 1);
  return bits;
}

// Integers within `reach` of some point of [lo, hi].
struct IntegerRange {
  double first, last;
};
IntegerRange IntegersNear(double lo, double hi, double reach) {
  const double slack = 1e-12;
  return {std::ceil(lo - reach - slack * (1.0 + std::fabs(lo))),
          std::floor(hi + reach + slack * (1.0 + std::fabs(hi)))};
}

// Whether every integer triple that the multiplier search could take from these scaled
// components is refused by the bounds or the centring. False when there are too many to try.
bool EveryTripleRefused(const IntegerRange (&ranges)[3], int max_index, BravaisLattice lattice) {
  double count = 1.0;
  for (const IntegerRange& r : ranges) count *= r.last - r.first + 1.0;
  if (!(count <= kMostTriples)) return false;
  for (double h = ranges[0].first; h <= ranges[0].last; h += 1.0) {
    for (double k = ranges[1].first; k <= ranges[1].last; k += 1.0) {
      for (double l = ranges[2].first; l <= ranges[2].last; l += 1.0) {
        const MillerTriple t{static_cast<int16_t>(h), static_cast<int16_t>(k),
                             static_cast<int16_t>(l)};
        if (FinishIndices(t, max_index, lattice)) return false;
      }
    }
  }
  return true;
}
// Whether some multiplier from 1 to `last` may index the box: the two larger components of the
// normalised box near integers there, and those integers within the bound of an index. The third
// component, the smallest significant one, is +-1 and near an integer at every multiplier, so it
// is not looked at. False is a proof of refusal when the box is sure to be refused from the
// multiplier after `last` on.
bool AnyMultiplierFits(double first, double first_spread, double second, double second_spread,
                       int last, double near, double reach, double bound) {
  for (int m = 1; m <= last; ++m) {
    const double a = first * m, ra = first_spread * m;
    if (DistanceToInteger(a) > ra + near || std::fabs(a) - ra - reach > bound) continue;
    const double b = second * m, rb = second_spread * m;
    if (DistanceToInteger(b) > rb + near || std::fabs(b) - rb - reach > bound) continue;
    return true;
  }
  return false;
}

// The general case: any box, any lattice. Kept out of line, so that the short path of the usual
// box stays free of its registers and stack.
[[gnu::noinline]] bool RefusesAnyBox(const IndexBox& box, const IndexRefusal& refusal) {
  const int max_index = refusal.max_index;
  const double tolerance = refusal.index_tolerance;
  const BravaisLattice lattice = refusal.lattice;
  if (!std::isfinite(tolerance) || tolerance < 0.0) return false;
  double centre[3], radius[3];
  for (size_t j = 0; j < 3; ++j) {
    centre[j] = box.centre[j];
    radius[j] = std::fabs(box.radius[j]);
    if (!std::isfinite(std::fabs(centre[j]) + radius[j])) return false;
  }

  if (lattice != BravaisLattice::kRhombohedralOnHexagonal) {
    const Truth shrink = Shrinks(centre, radius);
    if (shrink == Truth::kUnknown) return false;
    if (shrink == Truth::kTrue) {
      for (size_t j = 0; j < 3; ++j) {
        centre[j] /= kShrinkFactor;
        radius[j] = radius[j] / kShrinkFactor * (1.0 + kFloatRounding) +
                    std::fabs(centre[j]) * kFloatRounding + kSmallestFloat;
      }
    }
  }

  // Normalisation: the significant components are divided by the smallest significant magnitude
  // d (whatever the order of the divisions, the later ones are by exactly 1); the negligible ones
  // keep their values. With a the smallest centre magnitude and r the largest radius, d lies in
  // [a - r, a + r], and x / d within (r_x + |c_x / a| r) / (a - r) of c_x / a.
  bool significant[3];
  double smallest = std::numeric_limits<double>::infinity(), widest = 0.0;
  for (size_t j = 0; j < 3; ++j) {
    const double a = std::fabs(centre[j]);
    const Truth s = Above({a - radius[j], a + radius[j]}, kNegligible);
    if (s == Truth::kUnknown) return false;
    significant[j] = s == Truth::kTrue;
    if (significant[j]) {
      smallest = std::min(smallest, a);
      widest = std::max(widest, radius[j]);
    }
  }
  if (!std::isfinite(smallest)) return false;  // no significant component
  if (!(widest <= 0.5 * smallest)) return false;
  const double inverse = 1.0 / smallest;
  const double stretch = inverse * (1.0 + 2.0 * widest * inverse);  // >= 1 / (a - r)

  // Each component as a centre and a spread that already holds the rounding of its product with
  // the multiplier: m * n lies within m * spread of m * centre.
  double spread[3];
  double growth = 0.0;  // how fast the smallest magnitude of a component grows with m
  for (size_t j = 0; j < 3; ++j) {
    double r = radius[j];
    if (significant[j]) {
      centre[j] *= inverse;
      r = (r + std::fabs(centre[j]) * widest) * stretch + std::fabs(centre[j]) * kFloatRounding;
    }
    spread[j] = r * (1.0 + kFloatRounding) + std::fabs(centre[j]) * kFloatRounding + kSmallestFloat;
    // A box this wide proves nothing, and the rounding to integers needs bounded values.
    if (!(spread[j] < kWidest) || !(std::fabs(centre[j]) < kLargestNormalised)) return false;
    growth = std::max(growth, std::fabs(centre[j]) - spread[j]);
  }

  // Multiplier search. From the first multiplier at which some component is surely above 100,
  // every point still searching is refused; before it, a point is indexed only at a multiplier
  // where all three scaled components are near integers, and then only if those integers pass
  // the bounds and the centring.
  int last = 0;
  while (last < kLargestMultiplier && (last + 1) * growth <= kLargestFraction * (1.0 + 1e-12)) {
    ++last;
  }
  // The smallest significant component, about +-1, is near an integer at every multiplier; it is
  // looked at last, when the other two have left any multiplier at all.
  size_t order[3] = {0, 1, 2};
  for (size_t j = 1; j < 3; ++j) {
    if (std::fabs(centre[order[j]]) > std::fabs(centre[order[0]])) std::swap(order[0], order[j]);
  }
  if (std::fabs(centre[order[2]]) > std::fabs(centre[order[1]])) std::swap(order[1], order[2]);
  const double near = tolerance + 1e-9;
  unsigned maybe_found = (1u << (last + 1)) - 2u;  // bits 1 to last
  const double spread_most = std::max({spread[0], spread[1], spread[2]});
  size_t table = 0;
  while (table < IndexRefusal::kTableSpreads.size() &&
         spread_most > IndexRefusal::kTableSpreads[table]) {
    ++table;
  }
  if (table < IndexRefusal::kTableSpreads.size()) {
    const auto& bits = refusal.near_bits[table];
    maybe_found &=
        static_cast<unsigned>(bits[Bin(centre[0])] & bits[Bin(centre[1])] & bits[Bin(centre[2])])
        << 1;
  } else {
    for (size_t o = 0; o < 3 && maybe_found != 0; ++o) {
      const size_t j = order[o];
      maybe_found &= NearIntegerMultipliers(centre[j], spread[j], near);
    }
  }

  const double reach = std::min(tolerance, 0.5);  // the nearest integer is within both
  for (int m = 1; maybe_found != 0; ++m) {
    if ((maybe_found & (1u << m)) == 0) continue;
    maybe_found &= ~(1u << m);
    IntegerRange ranges[3];
    for (size_t j = 0; j < 3; ++j) {
      const double c = centre[j] * m, r = spread[j] * m;
      ranges[j] = IntegersNear(c - r, c + r, reach);
    }
    if (!EveryTripleRefused(ranges, max_index, lattice)) return false;
  }
  return true;
}
}  // namespace

IndexRefusal PrepareIndexRefusal(int max_index, float index_tolerance, BravaisLattice lattice) {
  IndexRefusal r;
  r.max_index = max_index;
  r.index_tolerance = index_tolerance;
  r.lattice = lattice;
  const double tolerance = index_tolerance;
  r.usable = std::isfinite(tolerance) && tolerance >= 0.0;
  if (!r.usable) return r;
  r.reach = std::min(tolerance, 0.5);
  r.bound = std::min(5.0 * max_index, static_cast<double>(kLargestCodedIndex)) + 1e-9;
  r.multiplier_limit = std::min(kLargestFraction * (1.0 + 1e-12), r.bound + r.reach);
  // Bit m - 1 of a bin: some fraction of the bin, moved by at most the table's spread, is near an
  // integer when multiplied by m. The bins are widened a little for the rounding of the bin
  // number.
  const double near = tolerance + 1e-9;
  for (size_t t = 0; t < IndexRefusal::kTableSpreads.size(); ++t) {
    for (int b = 0; b < IndexRefusal::kBins; ++b) {
      const double lo = static_cast<double>(b) / IndexRefusal::kBins - 0.5 - 1e-9;
      const double hi = static_cast<double>(b + 1) / IndexRefusal::kBins - 0.5 + 1e-9;
      // [m lo - slack, m hi + slack] holds an integer when its middle is within half its width
      // of the nearest one.
      uint8_t bits = 0;
      for (int m = 1; m <= kLargestMultiplier; ++m) {
        const double slack = m * IndexRefusal::kTableSpreads[t] + near;
        const double middle = m * 0.5 * (lo + hi), half = m * 0.5 * (hi - lo) + slack;
        bits |= static_cast<uint8_t>(DistanceToInteger(middle) <= half + 1e-12) << (m - 1);
      }
      r.near_bits[t][static_cast<size_t>(b)] = bits;
    }
  }
  return r;
}

bool IndexSpotRefusesBox(const IndexRefusal& refusal, const IndexBox& box) {
  if (!refusal.usable) return false;
  const double tolerance = refusal.index_tolerance;

  const double widest =
      std::max({std::fabs(box.radius[0]), std::fabs(box.radius[1]), std::fabs(box.radius[2])});
  const int quick = QuickIndexRefusal(refusal, box.centre, widest);
  if (quick >= 0) return quick == 1;
  const double a0 = std::fabs(box.centre[0]), a1 = std::fabs(box.centre[1]),
               a2 = std::fabs(box.centre[2]);
  const double smallest = std::min({a0, a1, a2});
  // Undefined or infinite values go to the general case, which gives them up.
  if (!std::isfinite(a0 + a1 + a2 + widest)) return RefusesAnyBox(box, refusal);
  const bool no_shrink = refusal.lattice == BravaisLattice::kRhombohedralOnHexagonal ||
                         std::max(a0, a1) - widest >= kShrinkBelow;
  // The usual box too wide for the tables; then boxes with negligible components; then any box.
  if (no_shrink && smallest - widest > kNegligible && widest <= 0.1 * smallest) {
    const double inverse = 1.0 / smallest;
    const double stretch = inverse * (1.0 + 2.0 * widest * inverse);
    const double largest = std::max({a0, a1, a2}) * inverse;
    if (largest < kLargestNormalised) {
      // Too wide for the tables (QuickIndexRefusal took the others): the two components other
      // than the smallest, multiplier by multiplier.
      const size_t least = a0 == smallest ? 0 : (a1 == smallest ? 1 : 2);
      const size_t p = least == 0 ? 1 : 0, q = least == 2 ? 1 : 2;
      const double np = box.centre[p] * inverse, nq = box.centre[q] * inverse;
      const double sp = (std::fabs(box.radius[p]) + std::fabs(np) * widest) * stretch +
                        std::fabs(np) * 2.0 * kFloatRounding + kSmallestFloat;
      const double sq = (std::fabs(box.radius[q]) + std::fabs(nq) * widest) * stretch +
                        std::fabs(nq) * 2.0 * kFloatRounding + kSmallestFloat;
      if (sp < kWidest && sq < kWidest) {
        const double growth = std::max(std::fabs(np) - sp, std::fabs(nq) - sq);
        int last = kLargestMultiplier;
        while (last > 0 && last * growth > refusal.multiplier_limit) --last;
        return !AnyMultiplierFits(np, sp, nq, sq, last, tolerance + 1e-9, refusal.reach,
                                  refusal.bound);
      }
    }
  } else if (no_shrink) {
    // One or two components surely negligible, the others surely significant: those keep their
    // values, the significant ones are divided by the smallest significant magnitude.
    const double a[3] = {a0, a1, a2};
    bool significant[3];
    bool settled = true;
    double least = std::numeric_limits<double>::infinity(), most = 0.0;
    for (size_t j = 0; j < 3; ++j) {
      significant[j] = a[j] - widest > kNegligible;
      settled = settled && (significant[j] || a[j] + widest <= kNegligible);
      if (significant[j]) {
        least = std::min(least, a[j]);
        most = std::max(most, a[j]);
      }
    }
    if (settled && widest <= 0.1 * least) {
      const double inverse = 1.0 / least;
      const double stretch = inverse * (1.0 + 2.0 * widest * inverse);
      const double largest = most * inverse;
      const double spread =
          std::max((widest + largest * widest) * stretch + largest * 2.0 * kFloatRounding,
                   widest * (1.0 + kFloatRounding) + kNegligible * kFloatRounding) +
          kSmallestFloat;
      if (largest < kLargestNormalised) {
        double n[3];
        for (size_t j = 0; j < 3; ++j)
          n[j] = significant[j] ? box.centre[j] * inverse : box.centre[j];
        const int refused = RefusedByTable(refusal, n, spread, largest);
        if (refused >= 0) return refused == 1;
      }
    }
  }
  return RefusesAnyBox(box, refusal);
}

bool IndexSpotRefusesBox(const IndexBox& box, int max_index, float index_tolerance,
                         BravaisLattice lattice) {
  return IndexSpotRefusesBox(PrepareIndexRefusal(max_index, index_tolerance, lattice), box);
}

}  // namespace backlaue
