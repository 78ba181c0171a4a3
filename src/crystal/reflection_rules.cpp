// Which index triples stand for a distinct, allowed lattice plane in the orientation search.
#include "crystal/reflection_rules.h"

#include <array>
#include <cstdlib>

#include "crystal/crystal.h"

namespace {
constexpr std::array<int, 13> kDivisors = {2, 3, 5, 7, 9, 11, 13, 17, 19, 23, 29, 31, 37};

bool Even(int x) { return x % 2 == 0; }
bool DividesAll(int d, int h, int k, int l) { return h % d == 0 && k % d == 0 && l % d == 0; }

// Some listed divisor divides the whole triple (with the rhombohedral exception for 3).
bool IsMultiple(int h, int k, int l, int16_t lattice) {
  for (const int d : kDivisors) {
    if (!DividesAll(d, h, k, l)) continue;
    if (d == 3 && lattice == kRhombohedralOnHexagonal && (-h + k + l) % 9 != 0) continue;
    return true;
  }
  return false;
}
}  // namespace

bool CentringAllows(int h, int k, int l, int16_t lattice) {
  switch (lattice) {
    case kBodyCentred: return Even(h + k + l);
    case kFaceCentred: return Even(h + k) && Even(k + l) && Even(h + l);
    case kCentredA: return Even(k + l);
    case kCentredB: return Even(h + l);
    case kCentredC: return Even(h + k);
    default: return true;
  }
}

bool IsCandidatePlane(int h, int k, int l, int max_index, int16_t system, int16_t lattice) {
  if (h == 0 && k == 0 && l == 0) return false;
  if (IsMultiple(h, k, l, lattice)) {
    // A centred lattice reflects twice a forbidden primitive triple as the first order of that
    // direction (the 200 of a face-centred cell): it stands for the plane, not for a harmonic.
    // Its half is no multiple, so no odd divisor divides the triple either.
    const bool centred = lattice >= kBodyCentred && lattice <= kCentredC;
    const bool doubled_forbidden = centred && DividesAll(2, h, k, l) &&
                                   !CentringAllows(h / 2, k / 2, l / 2, lattice) &&
                                   !IsMultiple(h / 2, k / 2, l / 2, lattice);
    if (!doubled_forbidden) return false;
  }
  if (!CentringAllows(h, k, l, lattice)) return false;
  if (lattice == kRhombohedralOnHexagonal) {
    const int m = max_index / 3;
    if (std::abs(h) > 2 * m || std::abs(k) > 2 * m || std::abs(l) > 3 * m) return false;
    if ((-h + k + l) % 3 != 0) return false;
  }
  if (system == kHexagonal && lattice != kRhombohedralOnHexagonal && std::abs(h + k) > max_index) {
    return false;
  }
  return true;
}
