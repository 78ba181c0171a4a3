// A quick double-precision look at the two verification passes of a pair that proves, with wide
// margins, when a pass must reject.
//
// Most pairs that pass the angle test are rejected by spot 2 (the twist of the wrong sign) or by
// the first further spot that no integer plane fits. Composing the turns of a first plane into
// matrices, and using the twist only through its cosine and sine, gives the turned-back spots for
// the cost of a few products. Those values differ from the single-precision path of
// VerifyCandidate by its roundings and by the error of the twist angle; both are bounded here and
// the bounds are widened several times over. A pass is called rejected only when every value
// within the bounds would be rejected, so the exact path, which still decides every pass that is
// not rejected here, gives the same table as if it had run for all of them.
#pragma once

#include <array>
#include <cstdint>

#include "crystal/crystal.h"
#include "identify/fast/index_refusal.h"
#include "identify/fast/prepared_turns.h"
#include "identify/search_types.h"

namespace backlaue {

// Older names of the kit's double vector and matrix.

// What every pair of one search shares.
struct RejectionFrame {
  bool usable = false;       // false: no pass is ever called rejected
  math::Mat3d to_indices{};  // CartesianToIndices as a matrix
  math::Vec3d row_length{};  // Euclidean length and sum of magnitudes of its rows
  math::Vec3d row_sum{};
  std::array<double, kMaxSpots> spot_length{};
  int spot_count = 0;
  IndexRefusal refusal;
  double phi12 = 0.0, cos_phi12 = 1.0, sin_phi12 = 0.0;
  double inverse_sin_phi12 = 0.0, inverse_sin_squared_phi12 = 0.0;
  double spot2_cosine_off = 0.0;  // a cosine below this is surely at or beyond three tolerances
  // The radius of a further spot's box, component by component: this part plus the error of the
  // twist times radius_twist of the first plane, plus the rounding of the indices themselves.
  std::array<math::Vec3d, kMaxSpots> radius_base{};
};
RejectionFrame PrepareRejectionFrame(const SearchSettings& settings, const MeasuredSpots& spots,
                                     const CellMetric& metric, BravaisLattice lattice,
                                     double phi12);

// What one first plane fixes: the spot-2 normal carried into the crystal's axes by the inverse of
// the turns (for the twist angle); spot 2 turned back as a function of the twist omega, fixed +
// cos(omega) even + sin(omega) odd for the first pass (the second flips the sign of odd), in
// Cartesian axes and scaled to unit length; and for the further spots their normals carried onto
// the twist axis (w) and the matrix that takes them, once twisted, back to fractional indices.
// The inverse turns are the transpose of the turns, and the way back from the twist axis the
// transpose of the way onto it.
struct RejectionFirstPlane {
  math::Vec3d s2_in_crystal{};
  math::Vec3d fixed{}, even{}, odd{};  // spot 2
  double across_spot2 = 0.0;           // length of the unit spot-2 normal across the twist axis
  math::Mat3d to_indices{};            // from the twist axis back to fractional indices
  std::array<math::Vec3d, kMaxSpots> onto_axis{};
  std::array<math::Vec3d, kMaxSpots> radius_twist{};
};
// `turns` are the four RotateVector turns that put the first plane on S1, in their order, and
// `onto` the stages of RotateAboutAxis onto the turned plane vector (PrepareAxisOnto).
RejectionFirstPlane PrepareRejectionFirstPlane(const RejectionFrame& frame,
                                               const std::array<PreparedRotation, 4>& turns,
                                               const PreparedAxis& onto,
                                               const MeasuredSpots& spots);

// The twist of one pair as estimated here, with the error bound of its angle, and the verdict of
// spot 2 on each pass.
struct PairTwist {
  bool usable = false;  // false: nothing is known, both passes must run
  double cos_w = 1.0, sin_w = 0.0, d_omega = 0.0;
  // The cosine of the turned-back spot 2 with its plane in each pass, and how far the exact one
  // can be from it.
  double spot2_cosine_first = 0.0, spot2_cosine_second = 0.0, spot2_cosine_error = 0.0;
  bool spot2_rejects_first = false;   // the pass with +omega
  bool spot2_rejects_second = false;  // the pass with -omega
};
// `cosine` is the cosine of the pair exactly as the angle test computed it, `p2` the spot-2
// plane vector with the inverse of its length.
PairTwist EstimateTwist(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const math::Vec3d& p2, double p2_inverse_length, double cosine);
// The fractional indices of spot `spot` (3 on) turned back in the pass of that sign, as a box that
// holds the exact ones of attempt 0.
IndexBox FurtherSpotBox(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const PairTwist& twist, bool first_pass, int spot);
// Whether the further spots (3 on) surely make the pass of that sign reject.
bool FurtherSpotsReject(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const PairTwist& twist, bool first_pass);

struct PassRejections {
  bool first = false;   // the pass with +omega surely rejects
  bool second = false;  // the pass with -omega surely rejects
};
// Both of the above for both passes.
PassRejections SureRejections(const RejectionFrame& frame, const RejectionFirstPlane& first,
                              const math::Vec3d& p2, double p2_inverse_length, double cosine);

}  // namespace backlaue
