// The reflection rules of a lattice: harmonics, centring and index ranges, for both the pattern
// simulation and the candidate planes of the orientation search.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crystal/crystal.h"

namespace backlaue {

// A triple all of whose indices one of these divides is a higher order of a smaller triple.
inline constexpr std::array<int, 13> kHarmonicDivisors = {2,  3,  5,  7,  9,  11, 13,
                                                          17, 19, 23, 29, 31, 37};

// Whether the centring of a lattice of codes 1 to 6 lets (h, k, l) reflect (International Tables
// for Crystallography, Vol. A, table 2.2.13.1: the conditions of the centred lattices are
// parities). Every other code has no condition.
inline bool CentringAllows(int h, int k, int l, BravaisLattice lattice) {
  const auto even = [](int x) { return x % 2 == 0; };
  switch (lattice) {
    case BravaisLattice::kBodyCentred:
      return even(h + k + l);
    case BravaisLattice::kFaceCentred:
      return even(h + k) && even(k + l) && even(h + l);
    case BravaisLattice::kCentredA:
      return even(k + l);
    case BravaisLattice::kCentredB:
      return even(h + l);
    case BravaisLattice::kCentredC:
      return even(h + k);
    default:
      return true;
  }
}

namespace reflection_detail {
// Which of the harmonic divisors divide a whole triple: 2, 3, or another one.
// Bits of a byte, combined with | and tested with &.
inline constexpr uint8_t kByTwo = 1, kByThree = 2, kByOther = 4;

// The divisor bits of g, the greatest common divisor of the magnitudes of a triple (a divisor
// divides the whole triple exactly when it divides g; 0, the zero triple, has all of them).
inline uint8_t DivisorMask(int g) {
  uint8_t mask = 0;
  for (const int d : kHarmonicDivisors) {
    if (g % d != 0) continue;
    mask |= d == 2 ? kByTwo : (d == 3 ? kByThree : kByOther);
  }
  return mask;
}

// The rules shared by the simulation and the candidate planes, apart from the range of the
// fourth hexagonal index: the harmonic rule, the centring, and the rhombohedral lattice on
// hexagonal axes. `mask()` gives the divisor mask of the triple and `half_mask()` that of its
// half (asked only for an even triple); both are asked only when needed.
// Inlined whole: the simulation tests every triple of its loops.
template <class Mask, class HalfMask>
[[gnu::always_inline]] inline bool FirstOrderAllowed(BravaisLattice lattice, int max_index, int h,
                                                     int k, int l, Mask mask, HalfMask half_mask) {
  if (lattice == BravaisLattice::kRhombohedralOnHexagonal) {
    // The obverse setting, -h + k + l = 3n, within 2 M for h and k and 3 M for l, M = N / 3. The
    // divisor 3 makes a harmonic only of a triple with -h + k + l divisible by 9: 3 (h', k', l')
    // is the first order of a direction whose (h', k', l') the lattice forbids.
    const int third = max_index / 3;
    const int t = -h + k + l;
    if (std::abs(h) > 2 * third || std::abs(k) > 2 * third || std::abs(l) > 3 * third ||
        t % 3 != 0) {
      return false;
    }
    const uint8_t divisors = mask();
    if ((divisors & (kByTwo | kByOther)) != 0) return false;
    return !((divisors & kByThree) != 0 && t % 9 == 0);
  }
  // Twice a triple satisfies every parity condition, so a triple that the centring forbids is
  // neither reflected itself nor the first order of a forbidden half: it is out at once.
  if (lattice != BravaisLattice::kPrimitive && !CentringAllows(h, k, l, lattice)) return false;
  const uint8_t divisors = mask();
  if (divisors == 0) return true;
  // A multiple of another triple is a harmonic of that triple's reflection, with one exception:
  // when the centring forbids half of the triple, twice that half is the first order that
  // reflects along this direction (the 200 of a face-centred cell), and it stands for the plane.
  if (divisors != kByTwo || lattice < BravaisLattice::kBodyCentred ||
      lattice > BravaisLattice::kCentredC)
    return false;
  if (half_mask() != 0) return false;
  return !CentringAllows(h / 2, k / 2, l / 2, lattice);
}

// The rules of the candidate planes and of the simulation, given the divisor masks as above.
template <class Mask, class HalfMask>
[[gnu::always_inline]] inline bool CandidateRulesAllow(CrystalSystem system, BravaisLattice lattice,
                                                       int max_index, int h, int k, int l,
                                                       Mask mask, HalfMask half_mask) {
  if (!FirstOrderAllowed(lattice, max_index, h, k, l, mask, half_mask)) return false;
  // The fourth hexagonal index -(h + k) within N, on a lattice other than the rhombohedral one.
  return !(system == CrystalSystem::kHexagonal &&
           lattice != BravaisLattice::kRhombohedralOnHexagonal && std::abs(h + k) > max_index);
}
template <class Mask, class HalfMask>
[[gnu::always_inline]] inline bool SimulationRulesAllow(CrystalSystem system,
                                                        BravaisLattice lattice, int max_index,
                                                        int h, int k, int l, Mask mask,
                                                        HalfMask half_mask) {
  if (!FirstOrderAllowed(lattice, max_index, h, k, l, mask, half_mask)) return false;
  // The fourth hexagonal index -(h + k) within N, within 2 (N / 3) on the rhombohedral lattice.
  if (system == CrystalSystem::kHexagonal) {
    const int limit =
        lattice == BravaisLattice::kRhombohedralOnHexagonal ? 2 * (max_index / 3) : max_index;
    if (std::abs(h + k) > limit) return false;
  }
  return true;
}

// The divisor mask of a triple, divisor by divisor (the first divisor other than 2 and 3 settles
// the rest).
inline uint8_t TripleDivisorMask(int h, int k, int l) {
  const auto divides = [&](int d) { return h % d == 0 && k % d == 0 && l % d == 0; };
  uint8_t mask = 0;
  for (const int d : kHarmonicDivisors) {
    if (!divides(d)) continue;
    if (d == 2) {
      mask |= kByTwo;
    } else if (d == 3) {
      mask |= kByThree;
    } else {
      return static_cast<uint8_t>(mask | kByOther);
    }
  }
  return mask;
}
}  // namespace reflection_detail

// The rules for one crystal and one maximum index N, with the divisor masks of every common
// divisor up to N tabulated once, for loops over every triple.
class ReflectionRules {
 public:
  ReflectionRules(CrystalSystem system, BravaisLattice lattice, int max_index)
      : system_(system),
        lattice_(lattice),
        max_index_(max_index),
        masks_(static_cast<size_t>(max_index < 0 ? 0 : max_index) + 1) {
    for (size_t g = 0; g < masks_.size(); ++g) {
      masks_[g] = reflection_detail::DivisorMask(static_cast<int>(g));
    }
  }

  // Whether the simulation to index N draws (h, k, l): the first order of a direction the lattice
  // lets reflect, with the fourth hexagonal index -(h + k) within range. g is the greatest common
  // divisor of |h|, |k|, |l|.
  bool IsSimulated(int h, int k, int l, int g) const {
    return reflection_detail::SimulationRulesAllow(
        system_, lattice_, max_index_, h, k, l, [&] { return Mask(g); },
        [&] { return Mask(g / 2); });
  }
  // IsCandidatePlane with g as above.
  bool IsCandidate(int h, int k, int l, int g) const {
    return reflection_detail::CandidateRulesAllow(
        system_, lattice_, max_index_, h, k, l, [&] { return Mask(g); },
        [&] { return Mask(g / 2); });
  }

 private:
  uint8_t Mask(int g) const {
    return static_cast<size_t>(g) < masks_.size() ? masks_[static_cast<size_t>(g)]
                                                  : reflection_detail::DivisorMask(g);
  }

  CrystalSystem system_;
  BravaisLattice lattice_;
  int max_index_;
  std::vector<uint8_t> masks_;
};

// Whether (h, k, l) is a candidate plane for a search up to the maximum test index: not a multiple
// of a smaller triple (unless the centring forbids its half), allowed by the centring, and within
// the rhombohedral and hexagonal ranges.
bool IsCandidatePlane(int h, int k, int l, int max_index, CrystalSystem system,
                      BravaisLattice lattice);

}  // namespace backlaue
