// The setting angles of a plane under a refined orientation, with their uncertainties.
#include "solutions/setting_angle_errors.h"

#include <cmath>

#include "geometry/geometry.h"
#include "solutions/alternative_rotations.h"

namespace {

constexpr std::array<const char*, 8> kNames = {"pair1_alpha_deg", "pair1_beta_deg",  "pair2_beta_deg",
                                               "pair2_alpha_deg", "pair3_gamma_deg", "pair3_alpha_deg",
                                               "pair4_gamma_deg", "pair4_beta_deg"};
// The step of the derivatives: far above the single-precision rounding of the solver's angles
// (about 1e-5 degrees), far below any curvature that matters.
constexpr double kStepDegrees = 0.01;

using Angles = std::array<double, 8>;

std::optional<Angles> AnglesAt(const Matrix3d& u, const Vector3d& plane) {
  const Vector3d p = Multiply3(u, plane);
  if (!(Length3(p) > 0.0)) return std::nullopt;
  const Vec3 v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  Vec3 ab{};
  VectorToAngles(v, ab);
  const RotationPairs r = AlternativeRotations(ab[0], ab[1]);
  const Angles a{ShownAngle(ab[0]), ShownAngle(ab[1]), r.beta2, r.alpha2, r.gamma3, r.alpha3, r.gamma4, r.beta4};
  for (const double x : a) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  return a;
}

// A difference of two angles in (-180, 180].
double Wrapped(double d) {
  d = std::fmod(d, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

}  // namespace

std::optional<PlaneSetting> SettingAnglesOfPlane(const Refinement& refinement, const CrystalDefinition& crystal,
                                                 const Vec3& plane) {
  Vec3 p = plane;
  IndicesToCartesian(crystal.lengths, crystal.angles, p);
  const Vector3d cartesian = ToVector3d(p);
  const auto at = AnglesAt(refinement.u, cartesian);
  if (!at) return std::nullopt;
  PlaneSetting setting;
  for (size_t k = 0; k < 8; ++k) setting.angles[k] = {kNames[k], (*at)[k], 0.0, false};

  bool refined = true, fixed = true;
  for (const int k : {kRotX, kRotY, kRotZ}) {
    const ParameterState state = refinement.parameters[static_cast<size_t>(k)].state;
    refined = refined && state == ParameterState::kRefined;
    fixed = fixed && state == ParameterState::kFixed;
  }
  if (!refined) {
    setting.note = fixed ? "no uncertainties: the orientation was not refined"
                         : "no uncertainties: the spots do not determine the orientation";
    return setting;
  }
  // d angle / d rotation for each of the three rotations, by central differences about the
  // refined rotations; on a side where the solver switches to another branch the other side
  // gives the slope.
  const Vector3d rotation{refinement.parameters[kRotX].value, refinement.parameters[kRotY].value,
                          refinement.parameters[kRotZ].value};
  std::array<std::array<double, 3>, 8> slope{};
  for (size_t j = 0; j < 3; ++j) {
    Vector3d up = rotation, down = rotation;
    up[j] += kStepDegrees;
    down[j] -= kStepDegrees;
    const auto plus = AnglesAt(RotatedOrientation(refinement.start_u, up), cartesian);
    const auto minus = AnglesAt(RotatedOrientation(refinement.start_u, down), cartesian);
    if (!plus || !minus) {
      setting.note = "no uncertainties: the angles are not defined near this orientation";
      return setting;
    }
    for (size_t k = 0; k < 8; ++k) {
      const double forward = Wrapped((*plus)[k] - (*at)[k]) / kStepDegrees;
      const double backward = Wrapped((*at)[k] - (*minus)[k]) / kStepDegrees;
      const bool agree = std::fabs(forward - backward) <= 0.1 * (std::fabs(forward) + std::fabs(backward)) + 1e-2;
      slope[k][j] = agree ? (forward + backward) / 2.0 : (std::fabs(forward) < std::fabs(backward) ? forward : backward);
    }
  }
  for (size_t k = 0; k < 8; ++k) {
    double variance = 0.0;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) variance += slope[k][i] * refinement.covariance[i][j] * slope[k][j];
    }
    setting.angles[k].sigma = std::sqrt(std::max(0.0, variance));
    setting.angles[k].has_sigma = true;
  }
  return setting;
}
