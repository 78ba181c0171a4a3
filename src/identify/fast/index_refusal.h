// Whether IndexSpot must refuse every fractional index triple in a small box around a value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crystal/crystal.h"
#include "identify/index_spot.h"

namespace backlaue {

// Fractional indices known only to within a margin: each component lies in
// [centre - radius, centre + radius].
struct IndexBox {
  math::Vec3d centre{};
  math::Vec3d radius{};
};

// What the test needs of a search, prepared once: the settings of IndexSpot and, for bins of the
// fractional part of a normalised component (in [-0.5, 0.5)), the multipliers 1 to 8 (bits 0 to
// 7) at which some value of the bin, moved by at most a spread, comes within the index tolerance
// of an integer; one table for each spread of kTableSpreads.
struct IndexRefusal {
  static constexpr int kBins = 1024;
  static constexpr std::array<double, 3> kTableSpreads = {1e-3, 5e-3, 2.5e-2};
  bool usable = false;  // false for an undefined or negative tolerance: nothing is refused
  int max_index = 0;
  float index_tolerance = 0.0f;
  BravaisLattice lattice{};
  double reach = 0.0;  // the nearest integer, when near, is within this distance
  double bound = 0.0;  // an integer index above this in magnitude is refused
  // A scaled component surely above this in magnitude is refused, or its integer is.
  double multiplier_limit = 0.0;
  std::array<std::array<uint8_t, kBins>, kTableSpreads.size()> near_bits{};
};
IndexRefusal PrepareIndexRefusal(int max_index, float index_tolerance, BravaisLattice lattice);

// True only when IndexSpot, in attempt 0, refuses every single-precision triple inside the box;
// false when some triple of the box might be indexed, or when the box is too wide or sits on a
// threshold of the normalisation to tell. The box is followed through the shrink, the
// normalisation and the multiplier search with interval arithmetic, each single-precision
// operation widened by its rounding, so that "true" is a proof and never a guess.
bool IndexSpotRefusesBox(const IndexRefusal& refusal, const IndexBox& box);

namespace index_refusal_detail {
using namespace index_spot_limits;
inline constexpr double kFloatRounding = 0x1p-23;  // twice the unit roundoff of single precision
inline constexpr double kSmallestFloat = 1e-44;    // the absolute rounding of subnormal results
inline constexpr double kLargestNormalised = 1e6;  // keeps the rounding to integers exact
inline constexpr double kWidest = 0.25;            // widest normalised component worth following

// The table bin of the fractional part of x, taken in [-0.5, 0.5); |x| below 2^51. Adding and
// taking away 1.5 * 2^52 rounds to an integer in the current (nearest) rounding mode.
inline size_t Bin(double x) {
  constexpr double kRounder = 0x1.8p52;
  const double fraction = x - ((x + kRounder) - kRounder);
  const int b = static_cast<int>((fraction + 0.5) * IndexRefusal::kBins);
  return static_cast<size_t>(b < IndexRefusal::kBins - 1 ? b : IndexRefusal::kBins - 1);
}

// The verdict of the tables on normalised components n, all within `spread` (per unit of the
// multiplier) of these values, the largest of magnitude `largest`: 1 refused, 0 perhaps indexed,
// -1 too wide for every table. Always inlined: left to itself the compiler stops inlining the
// short way below into its hot callers.
[[gnu::always_inline]] inline int RefusedByTable(const IndexRefusal& refusal, const double (&n)[3],
                                                 double spread, double largest) {
  for (size_t t = 0; t < IndexRefusal::kTableSpreads.size(); ++t) {
    if (spread > IndexRefusal::kTableSpreads[t]) continue;
    const auto& near = refusal.near_bits[t];
    const unsigned fits = near[Bin(n[0])] & near[Bin(n[1])] & near[Bin(n[2])];
    if (fits == 0) return 1;
    // From the first multiplier at which the largest component is surely above 100, or its
    // integer surely beyond the bound of an index, no point of the box is indexed. A multiplier
    // that fits before it is most often a spot that the exact path indexes: no time is spent on
    // the centring of its integers.
    const double growth = largest - spread;
    int last = kLargestMultiplier;
    while (last > 0 && last * growth > refusal.multiplier_limit) --last;
    return (fits & ((1u << last) - 1u)) == 0 ? 1 : 0;
  }
  return -1;
}
}  // namespace index_refusal_detail

// The short way of IndexSpotRefusesBox for the usual box, written here so that callers in a hot
// loop need no call: all three components surely significant, the shrink surely not happening,
// every radius at most `widest`, small enough for a table. Its normalised components are the
// centre over the smallest magnitude a, within (r_x + |c_x / a| r) / (a - r) of it (r the
// largest radius), then rounded twice in single precision (the division and the product with m);
// the smallest component itself becomes +-1, near an integer at every multiplier in any table.
// 1: refused; 0: some point may be indexed; -1: not such a box (ask IndexSpotRefusesBox).
inline int QuickIndexRefusal(const IndexRefusal& refusal, const math::Vec3d& centre,
                             double widest) {
  using namespace index_refusal_detail;
  if (!refusal.usable) return 0;
  const double a0 = centre[0] < 0.0 ? -centre[0] : centre[0];
  const double a1 = centre[1] < 0.0 ? -centre[1] : centre[1];
  const double a2 = centre[2] < 0.0 ? -centre[2] : centre[2];
  const double smallest = a0 < a1 ? (a0 < a2 ? a0 : a2) : (a1 < a2 ? a1 : a2);
  const double largest_magnitude = a0 > a1 ? (a0 > a2 ? a0 : a2) : (a1 > a2 ? a1 : a2);
  const bool no_shrink = refusal.lattice == BravaisLattice::kRhombohedralOnHexagonal ||
                         (a0 > a1 ? a0 : a1) - widest >= kShrinkBelow;
  // Written so that an undefined value fails every test.
  if (!(no_shrink && smallest - widest > kNegligible && widest <= 0.1 * smallest &&
        largest_magnitude < kLargestNormalised * smallest)) {
    return -1;
  }
  const double inverse = 1.0 / smallest;
  const double stretch = inverse * (1.0 + 2.0 * widest * inverse);
  const double largest = largest_magnitude * inverse;
  const double spread =
      (widest + largest * widest) * stretch + largest * 2.0 * kFloatRounding + kSmallestFloat;
  const double n[3] = {centre[0] * inverse, centre[1] * inverse, centre[2] * inverse};
  return RefusedByTable(refusal, n, spread, largest);
}
// The same with the settings given directly (prepares them on every call).
bool IndexSpotRefusesBox(const IndexBox& box, int max_index, float index_tolerance,
                         BravaisLattice lattice);

}  // namespace backlaue
