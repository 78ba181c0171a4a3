// Confirmation of a candidate orientation by the measured spots after the first.
#include "identify/verify_candidate.h"

#include <cmath>

#include "core/angles.h"
#include "identify/index_spot.h"
#include "identify/search_angles.h"

namespace backlaue {

namespace {
constexpr float kStretch = 6.5f;
constexpr int kLastAttempt = 2;

// Whether the back-turned spot 2 lies on the spot-2 plane.
bool OnSecondPlane(const math::Vec3f& v, const math::Vec3f& p2c, float angular_tolerance) {
  const double c = CosineBetween(p2c, v);
  if (1.0 - c < kSpot2Parallel) return true;
  if (1.0 + c < kSpot2Parallel) return false;
  // The tolerance for spot 2 is three times the angular tolerance.
  return AngleFromCosine(c) < angular_tolerance * kThreeDegreesInRadians;
}
}  // namespace

PreparedInverse PrepareInverse(float alpha, float beta, float phi, const math::Vec3f& axis) {
  PreparedInverse p;
  p.axis = PrepareAxis(axis);
  p.undo = {PrepareRotation({-phi, 0.0f, 0.0f}), PrepareRotation({0.0f, -beta, 0.0f}),
            PrepareRotation({phi, 0.0f, 0.0f}), PrepareRotation({-alpha, 0.0f, 0.0f})};
  return p;
}

bool VerifyPreparedCandidate(const PreparedInverse& inverse, const TurnStage& untwist,
                             const math::Vec3f& p2c, const MeasuredSpots& spots,
                             const SearchSettings& settings, const CellMetric& metric,
                             BravaisLattice lattice, Solution& row) {
  for (int i = 2; i <= spots.count; ++i) {
    // The inverse of the five turns of the orientation, in reverse order. It does not depend on
    // the attempt, so it is done once per spot.
    math::Vec3f back = spots.normal[static_cast<size_t>(i - 1)];
    back = RotateAbout(inverse.axis, untwist, back);
    for (const PreparedRotation& r : inverse.undo) back = Rotate(r, back);
    if (i == 2) {
      if (!OnSecondPlane(back, p2c, settings.angular_tolerance)) return false;
      continue;
    }
    bool accepted = false;
    for (int attempt = 0; attempt <= kLastAttempt && !accepted; ++attempt) {
      math::Vec3f v = back;
      if (attempt == kLastAttempt) {
        for (float& x : v) x *= kStretch;
      }
      v = ToIndices(metric, v);
      const auto indices =
          IndexSpot(v, attempt, settings.max_test_index, settings.index_tolerance, lattice);
      if (!indices) return false;
      const int32_t code = IndexCode((*indices)[0], (*indices)[1], (*indices)[2]);
      row.codes[static_cast<size_t>(i - 1)] = code;
      bool repeated = false;
      for (int j = 1; j < i; ++j) {
        if (row.codes[static_cast<size_t>(j - 1)] == code) repeated = true;
      }
      if (!repeated) accepted = true;
    }
    if (!accepted) return false;
  }
  return true;
}

bool VerifyCandidate(float alpha, float beta, float phi, float omega, const math::Vec3f& axis,
                     const math::Vec3f& p2c, const MeasuredSpots& spots,
                     const SearchSettings& settings, const CrystalDefinition& crystal,
                     Solution& row) {
  return VerifyPreparedCandidate(PrepareInverse(alpha, beta, phi, axis), PrepareTwist(-omega), p2c,
                                 spots, settings, MakeCellMetric(crystal.lengths, crystal.angles),
                                 crystal.lattice, row);
}

}  // namespace backlaue
