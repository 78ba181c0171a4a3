// Integer Miller indices for the fractional indices of a measured spot.
#include "identify/index_spot.h"

#include <cmath>
#include <cstdlib>

#include "crystal/index_code.h"
#include "crystal/reflection_rules.h"

namespace backlaue {

namespace {
using namespace index_spot_limits;

bool Significant(float x) { return std::fabs(double{x}) > kNegligible; }

// Divides the listed components by the magnitude of `by` (signs stay).
void DivideBy(float by, float& a, float& b) {
  const float m = std::fabs(by);
  a /= m;
  b /= m;
}
void DivideBy(float by, float& a, float& b, float& c) {
  const float m = std::fabs(by);
  a /= m;
  b /= m;
  c /= m;
}

// The smallest significant component becomes +-1; negligible components keep their small values.
// Ties (equal magnitudes) divide as well: dividing by a magnitude of 1 afterwards changes nothing,
// and an undivided pair of equal small values would round to zero.
void Normalise(float& h, float& k, float& l) {
  const bool sh = Significant(h), sk = Significant(k), sl = Significant(l);
  auto mag = [](float x) { return std::fabs(x); };
  if (sh && sk && sl) {
    if (mag(h) <= mag(k) && mag(h) <= mag(l)) DivideBy(h, h, k, l);
    if (mag(k) <= mag(l) && mag(k) <= mag(h)) DivideBy(k, h, k, l);
    if (mag(l) <= mag(k) && mag(l) <= mag(h)) DivideBy(l, h, k, l);
  } else if (!sh && sk && sl) {
    if (mag(k) <= mag(l)) DivideBy(k, k, l);
    if (mag(l) <= mag(k)) DivideBy(l, k, l);
  } else if (!sl && sh && sk) {
    if (mag(k) <= mag(h)) DivideBy(k, h, k);
    if (mag(h) <= mag(k)) DivideBy(h, h, k);
  } else if (!sk && sh && sl) {
    if (mag(l) <= mag(h)) DivideBy(l, h, l);
    if (mag(h) <= mag(l)) DivideBy(h, h, l);
  } else if (!sh && !sk) {
    l /= mag(l);
  } else if (!sh && !sl) {
    k /= mag(k);
  } else {
    h /= mag(h);
  }
}

bool WithinBound(const MillerTriple& t, int bound) {
  for (const int16_t x : t) {
    if (std::abs(x) > bound || std::abs(x) > kLargestCodedIndex) return false;
  }
  return true;
}
}  // namespace

std::optional<MillerTriple> IndexSpot(const math::Vec3f& fractional, int attempt, int max_index,
                                      float index_tolerance, BravaisLattice lattice) {
  float h = fractional[0], k = fractional[1], l = fractional[2];
  if (!std::isfinite(h) || !std::isfinite(k) || !std::isfinite(l)) return std::nullopt;
  if (h == 0.0f && k == 0.0f && l == 0.0f) return std::nullopt;

  // Two small, nearly equal components of a high-index spot are pushed into the negligible range.
  if (attempt == 0 && lattice != BravaisLattice::kRhombohedralOnHexagonal) {
    const double ah = std::fabs(h), ak = std::fabs(k), al = std::fabs(l);
    if (ah > kNegligible && ah < kShrinkBelow && ak > kNegligible && ak < kShrinkBelow && ah > ak &&
        al > 2.0 * ah && al > 2.0 * ak) {
      h /= kShrinkFactor;
      k /= kShrinkFactor;
      l /= kShrinkFactor;
    }
  }

  Normalise(h, k, l);
  // Only an exactly vanishing component that was to be normalised gives 0 / 0 here.
  if (!std::isfinite(h) || !std::isfinite(k) || !std::isfinite(l)) return std::nullopt;

  MillerTriple t{};
  bool found = false;
  for (int m = 1; m <= kLargestMultiplier && !found; ++m) {
    const float scaled[3] = {h * static_cast<float>(m), k * static_cast<float>(m),
                             l * static_cast<float>(m)};
    for (const float x : scaled) {
      if (std::fabs(x) > kLargestFraction) return std::nullopt;
    }
    found = true;
    for (size_t i = 0; i < 3 && found; ++i) {
      const float nearest = std::nearbyint(scaled[i]);  // halves to even
      found = !(std::fabs(scaled[i] - nearest) > index_tolerance);
      t[i] = static_cast<int16_t>(nearest);
    }
  }
  if (!found) return std::nullopt;
  return FinishIndices(t, max_index, lattice);
}

std::optional<MillerTriple> FinishIndices(MillerTriple t, int max_index, BravaisLattice lattice) {
  if (t[0] == 0 && t[1] == 0 && t[2] == 0) return std::nullopt;
  if (!WithinBound(t, 5 * max_index)) return std::nullopt;

  if (lattice == BravaisLattice::kRhombohedralOnHexagonal) {
    // Only -h + k + l divisible by 3 reflects; the first order of any other direction is 3 (h k l).
    if ((-t[0] + t[1] + t[2]) % 3 != 0) {
      for (int16_t& x : t) x = static_cast<int16_t>(3 * x);
    }
    if (!WithinBound(t, 6 * max_index)) return std::nullopt;
  } else if (!CentringAllows(t[0], t[1], t[2], lattice)) {
    // The first order that a centred lattice reflects in a forbidden direction is 2 (h k l).
    for (int16_t& x : t) x = static_cast<int16_t>(2 * x);
    if (!WithinBound(t, 5 * max_index)) return std::nullopt;
  }
  return t;
}

}  // namespace backlaue
