// A quick double-precision look at the two verification passes of a pair that proves, with wide
// margins, when a pass must reject.
//
// Error budget of the exact path, for a spot normal N turned back and converted to indices:
// - RotateAbout and the four RotateVector turns each round the vector to single precision once,
//   an error of at most 2^-24 |N| each (rotations keep lengths), 5 * 2^-24 |N| in all;
// - the twist omega differs from the one used here by at most d_omega (below), which moves the
//   vector by at most d_omega times its length across the axis;
// - CartesianToIndices is linear, so component j moves by at most the length of row j of its
//   matrix times the vector's error, and its own rounding to single precision adds 2^-24 |f_j|;
// - everything in double precision (here and there) is good to about 1e-15 relative; that holds
//   too for the inverse turns and the way back from the twist axis, taken here as transposes of
//   the turns and of the way onto the axis, where the exact path works out their sines and
//   cosines afresh.
// Each bound is then taken four times (kSafety).
#include "identify/fast/sure_rejection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "identify/fast/index_refusal.h"
#include "identify/search_angles.h"
#include "identify/verify_candidate.h"

namespace backlaue {

namespace {
constexpr double kSafety = 4.0;
constexpr double kTurnRounding = 5.0 * 0x1p-24 + 1e-13;  // relative to |N|
constexpr double kIndexRounding = 0x1p-23;
constexpr double kDoubleRounding = 1e-12;
// The twist: the exact chord sin(g/2) comes from a turned P2 rounded four times (at most
// 4 * 2^-24 in its direction, so 1.2e-7 in the chord); the arctangent form of g adds at most
// 1.5e-8 and the chord taken here from a cosine 2.2e-8. Taken six times.
constexpr double kChordError = 1e-6;
constexpr double kSineError = 1e-7;        // sin(theta) from sqrt(1 - c^2) or sin(phi12)
constexpr double kSmallestSine = 1e-4;     // below it the ratio r is too sensitive to bound
constexpr double kTwistRounding = 1e-6;    // omega in single precision, pi as 3.1415927f, sqrt
constexpr double kClampedBelowOne = 1e-9;  // r this close to 1 gives omega = pi
constexpr double kSteepBelow = 0.98;       // the mean-value bound of the twist is used below it
constexpr double kAngleMargin = 1e-7;      // arctan(sqrt(1 - c^2) / c) against acos(c)

// Left products of a matrix with the elementary turns of prepared_turns.h: each changes two rows.
// A stage with cosine 1 and sine 0 (an angle of zero) changes nothing and is skipped.
bool Trivial(const TurnStage& t) { return t.c == 1.0 && t.s == 0.0; }
math::Mat3d TurnRows(math::Mat3d m, size_t a, size_t b, double c, double s) {
  for (size_t k = 0; k < 3; ++k) {
    const double x = m[a][k], y = m[b][k];
    m[a][k] = c * x - s * y;
    m[b][k] = s * x + c * y;
  }
  return m;
}
math::Mat3d ThenAboutZ(const math::Mat3d& m, const TurnStage& t) {
  return Trivial(t) ? m : TurnRows(m, 0, 1, t.c, t.s);
}
// x' = c x + s z, z' = -s x + c z
math::Mat3d ThenAboutY(const math::Mat3d& m, const TurnStage& t) {
  return Trivial(t) ? m : TurnRows(m, 2, 0, t.c, t.s);
}
math::Mat3d ThenAboutX(const math::Mat3d& m, const TurnStage& t) {
  return Trivial(t) ? m : TurnRows(m, 1, 2, t.c, t.s);
}
// Rotate applies z, then y, then x.
math::Mat3d ThenRotation(const math::Mat3d& m, const PreparedRotation& r) {
  return ThenAboutX(ThenAboutY(ThenAboutZ(m, r.z), r.y), r.x);
}

// The linear map of ToIndices, column by column.
math::Mat3d IndicesMatrix(const CellMetric& m) {
  math::Mat3d out{};
  for (size_t c = 0; c < 3; ++c) {
    math::Vec3d v{0, 0, 0};
    v[c] = 1.0;
    const math::Vec3d hkl = IndicesOfCartesian(m, v[0], v[1], v[2]);
    for (size_t r = 0; r < 3; ++r) out[r][c] = hkl[r];
  }
  return out;
}

bool Finite(const math::Mat3d& m) {
  for (const math::Vec3d& row : m) {
    for (const double x : row) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

// asin(y) - asin(x) <= pi/2 * sin(asin(y) - asin(x)) for 0 <= x <= y <= 1.
double ArcsineGap(double x, double y) {
  const double gap =
      y * std::sqrt(std::max(0.0, 1.0 - x * x)) - x * std::sqrt(std::max(0.0, 1.0 - y * y));
  return kPi / 2.0 * std::max(0.0, gap);
}
}  // namespace

RejectionFrame PrepareRejectionFrame(const SearchSettings& settings, const MeasuredSpots& spots,
                                     const CellMetric& metric, BravaisLattice lattice,
                                     double phi12) {
  RejectionFrame f;
  f.spot_count = std::clamp<int>(spots.count, 0, kMaxSpots);
  f.refusal = PrepareIndexRefusal(settings.max_test_index, settings.index_tolerance, lattice);
  f.phi12 = phi12;
  f.cos_phi12 = std::cos(phi12);
  f.sin_phi12 = std::sin(phi12);
  // Zero or undefined for a phi12 too small to bound the twist: EstimateTwist then gives up.
  f.inverse_sin_phi12 = f.sin_phi12 > kSmallestSine ? 1.0 / f.sin_phi12 : 0.0;
  f.inverse_sin_squared_phi12 = f.inverse_sin_phi12 * f.inverse_sin_phi12;
  f.to_indices = IndicesMatrix(metric);
  for (size_t r = 0; r < 3; ++r) {
    const math::Vec3d& row = f.to_indices[r];
    f.row_length[r] = std::sqrt(math::Dot(row, row));
    f.row_sum[r] = std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]);
  }
  bool spots_fine = f.spot_count >= 2;
  for (int i = 0; i < f.spot_count; ++i) {
    const size_t s = static_cast<size_t>(i);
    const double length = Norm(spots.normal[s]);
    f.spot_length[s] = length;
    spots_fine = spots_fine && std::isfinite(length) && length > 0.0;
    for (size_t j = 0; j < 3; ++j) {
      f.radius_base[s][j] = kSafety * (f.row_length[j] * kTurnRounding * length +
                                       kDoubleRounding * f.row_sum[j] * length);
    }
  }
  const double three_tolerances = settings.angular_tolerance * kThreeDegreesInRadians;
  f.usable = spots_fine && Finite(f.to_indices) && std::isfinite(phi12) &&
             std::isfinite(settings.angular_tolerance) && settings.angular_tolerance > 0.0f &&
             std::isfinite(settings.index_tolerance) && settings.index_tolerance >= 0.0f;
  // AngleFromCosine(c) >= acos(c) - 2e-8; beyond pi no angle reaches the tolerance.
  f.spot2_cosine_off = three_tolerances + kAngleMargin < kPi
                           ? std::cos(three_tolerances + kAngleMargin)
                           : -std::numeric_limits<double>::infinity();
  return f;
}

RejectionFirstPlane PrepareRejectionFirstPlane(const RejectionFrame& frame,
                                               const std::array<PreparedRotation, 4>& turns,
                                               const PreparedAxis& onto_axis,
                                               const MeasuredSpots& spots) {
  RejectionFirstPlane p;
  if (!frame.usable) return p;
  math::Mat3d forward = math::Mat3d::Identity();
  for (const PreparedRotation& r : turns) forward = ThenRotation(forward, r);
  const math::Vec3f& s2 = spots.normal[1];
  const math::Vec3d s2d{s2[0] / frame.spot_length[1], s2[1] / frame.spot_length[1],
                        s2[2] / frame.spot_length[1]};
  p.s2_in_crystal = math::Transpose(forward) * s2d;

  // RotateAbout: onto the axis by z then y, the twist about x, back by y then z (the transpose);
  // then the inverse turns (the transpose of the turns).
  math::Mat3d onto = math::Mat3d::Identity();
  onto = ThenAboutY(ThenAboutZ(onto, onto_axis.to_z), onto_axis.to_y);
  const math::Mat3d back = math::Transpose(onto * forward);
  p.to_indices = frame.to_indices * back;
  for (int i = 1; i < frame.spot_count; ++i) {
    const size_t s = static_cast<size_t>(i);
    const math::Vec3f& n = spots.normal[s];
    const math::Vec3d w = onto * math::VectorCast<double>(n);
    const double across = std::sqrt(w[1] * w[1] + w[2] * w[2]) * (1.0 + kDoubleRounding);
    if (i == 1) {
      const double scale = 1.0 / frame.spot_length[1];  // unit length
      for (size_t j = 0; j < 3; ++j) {
        p.fixed[j] = back[j][0] * w[0] * scale;
        p.even[j] = (back[j][1] * w[1] + back[j][2] * w[2]) * scale;
        p.odd[j] = (back[j][1] * w[2] - back[j][2] * w[1]) * scale;
      }
      p.across_spot2 = across * scale;
    } else {
      p.onto_axis[s] = w;
      for (size_t j = 0; j < 3; ++j) p.radius_twist[s][j] = kSafety * frame.row_length[j] * across;
    }
  }
  return p;
}

PairTwist EstimateTwist(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const math::Vec3d& p2, double p2_inverse_length, double cosine) {
  PairTwist t;
  if (!frame.usable) return t;

  // The twist of the search: r = sin(g / 2) / sin(theta), omega = 2 asin(r) (pi from r = 1 on),
  // with theta the larger of the pair's angle and phi12, g the angle between S2 and the turned P2;
  // r^2 = (1 - cos g) / (2 sin^2 theta).
  double inverse_sin_squared = frame.inverse_sin_squared_phi12;
  double inverse_sin = frame.inverse_sin_phi12;
  if (!(cosine > frame.cos_phi12)) {
    const double sin_squared = 1.0 - cosine * cosine;
    if (!(sin_squared > kSmallestSine * kSmallestSine)) return t;
    inverse_sin_squared = 1.0 / sin_squared;
    inverse_sin = std::sqrt(inverse_sin_squared);
  }
  if (!(inverse_sin > 0.0 && inverse_sin < 1.0 / kSmallestSine)) return t;
  const double cos_g =
      std::clamp(math::Dot(p2, first.s2_in_crystal) * p2_inverse_length, -1.0, 1.0);
  const double r_squared = (1.0 - cos_g) * 0.5 * inverse_sin_squared;
  const double r = std::sqrt(r_squared);
  // 1 / (sin(theta) - kSineError) <= 1.002 / sin(theta), since sin(theta) > 1000 kSineError.
  const double dr = (kChordError + r * kSineError) * inverse_sin * 1.01;
  const double r_mid = std::min(r, 1.0);
  const double cos_half_squared = std::max(0.0, 1.0 - std::min(r_squared, 1.0));
  const double cos_half = std::sqrt(cos_half_squared);  // cos(omega / 2)
  t.cos_w = 1.0 - 2.0 * std::min(r_squared, 1.0);
  t.sin_w = 2.0 * r_mid * cos_half;
  // omega = 2 asin(r) moves by at most 2 dr / sqrt(1 - r_high^2) over [r - dr, r + dr] (mean
  // value theorem), r_high = r + dr. When 1 - r_high^2 = cos^2(omega / 2) - (2 r + dr) dr is at
  // least 0.99 cos^2(omega / 2), that is at most 2.02 dr / cos(omega / 2); near r = 1, where the
  // bound grows without limit, the arcsine gaps bound it instead.
  double r_high = r + dr;
  if ((2.0 * r + dr) * dr <= 0.01 * cos_half_squared) {
    t.d_omega = 2.02 * dr / cos_half + kTwistRounding;
  } else if (r_high < kSteepBelow) {
    t.d_omega = 2.0 * dr / std::sqrt(1.0 - r_high * r_high) + kTwistRounding;
  } else {
    if (r_high >= 1.0 - kClampedBelowOne) r_high = 1.0;
    const double r_low = std::min(std::max(0.0, r - dr), r_mid);
    t.d_omega =
        2.0 * std::max(ArcsineGap(r_mid, r_high), ArcsineGap(r_low, r_mid)) + kTwistRounding;
  }
  if (!std::isfinite(t.d_omega) || !std::isfinite(t.cos_w) || !std::isfinite(t.sin_w)) return t;

  // Spot 2 must lie within three tolerances of the spot-2 plane, or be parallel to it.
  const double cos_error =
      kSafety * 2.0 * (kTurnRounding + t.d_omega * first.across_spot2) + kDoubleRounding;
  const double along_even =
      (math::Dot(p2, first.fixed) + t.cos_w * math::Dot(p2, first.even)) * p2_inverse_length;
  const double along_odd = t.sin_w * math::Dot(p2, first.odd) * p2_inverse_length;
  auto spot2_rejects = [&](double c) {
    const double c_high = c + cos_error;
    const bool not_parallel = c_high < 1.0 - kSpot2Parallel - kDoubleRounding;
    const bool opposite = c_high < -1.0 + kSpot2Parallel - kDoubleRounding;
    return not_parallel & (opposite | (c_high < frame.spot2_cosine_off));
  };
  t.spot2_cosine_first = along_even + along_odd;
  t.spot2_cosine_second = along_even - along_odd;
  t.spot2_cosine_error = cos_error;
  t.spot2_rejects_first = spot2_rejects(t.spot2_cosine_first);
  t.spot2_rejects_second = spot2_rejects(t.spot2_cosine_second);
  t.usable = true;
  return t;
}

IndexBox FurtherSpotBox(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const PairTwist& twist, bool first_pass, int spot) {
  const size_t s = static_cast<size_t>(spot - 1);
  const double sine = first_pass ? twist.sin_w : -twist.sin_w;
  // The untwist of pass 1 is the turn by -omega about x: (x, c y + s z, c z - s y).
  const math::Vec3d& w = first.onto_axis[s];
  const math::Vec3d twisted{w[0], twist.cos_w * w[1] + sine * w[2],
                            twist.cos_w * w[2] - sine * w[1]};
  const math::Vec3d f = first.to_indices * twisted;
  IndexBox box;
  for (size_t j = 0; j < 3; ++j) {
    box.centre[j] = f[j];
    box.radius[j] = frame.radius_base[s][j] + twist.d_omega * first.radius_twist[s][j] +
                    kSafety * kIndexRounding * std::fabs(f[j]);
  }
  return box;
}

bool FurtherSpotsReject(const RejectionFrame& frame, const RejectionFirstPlane& first,
                        const PairTwist& twist, bool first_pass) {
  if (!twist.usable) return false;
  // Each further spot must be indexed in its first attempt, whatever the earlier spots gave. The
  // usual box is settled by the short way, on its widest radius, without building the box.
  const double sine = first_pass ? twist.sin_w : -twist.sin_w;
  for (int spot = 3; spot <= frame.spot_count; ++spot) {
    const size_t s = static_cast<size_t>(spot - 1);
    const math::Vec3d& w = first.onto_axis[s];
    const math::Vec3d twisted{w[0], twist.cos_w * w[1] + sine * w[2],
                              twist.cos_w * w[2] - sine * w[1]};
    const math::Vec3d f = first.to_indices * twisted;
    double widest = 0.0;
    for (size_t j = 0; j < 3; ++j) {
      widest = std::max(widest, frame.radius_base[s][j] + twist.d_omega * first.radius_twist[s][j] +
                                    kSafety * kIndexRounding * std::fabs(f[j]));
    }
    const int quick = QuickIndexRefusal(frame.refusal, f, widest);
    if (quick == 1) return true;
    if (quick == 0) continue;
    if (IndexSpotRefusesBox(frame.refusal, FurtherSpotBox(frame, first, twist, first_pass, spot))) {
      return true;
    }
  }
  return false;
}

PassRejections SureRejections(const RejectionFrame& frame, const RejectionFirstPlane& first,
                              const math::Vec3d& p2, double p2_inverse_length, double cosine) {
  const PairTwist twist = EstimateTwist(frame, first, p2, p2_inverse_length, cosine);
  PassRejections out;
  if (!twist.usable) return out;
  out.first = twist.spot2_rejects_first || FurtherSpotsReject(frame, first, twist, true);
  out.second = twist.spot2_rejects_second || FurtherSpotsReject(frame, first, twist, false);
  return out;
}

}  // namespace backlaue
