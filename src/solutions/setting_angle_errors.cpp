// The setting angles of a plane under a refined orientation, with their uncertainties.
#include "solutions/setting_angle_errors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/number_form.h"
#include "geometry/geometry.h"
#include "identify/laue_group.h"
#include "solutions/alternative_rotations.h"

namespace backlaue {

namespace {

// Finds the eight setting angles of a plane under a refined orientation and how uncertain they
// are. The equivalents of the plane are turned into the laboratory one by one, and the one nearest
// the beam is kept with its angles. The three rotations are then shifted by a small step each way,
// and the slopes that this gives carry their covariance into a sigma for each angle. Index k means
// the same angle in the names, in the computed angles, in the slopes and in the result, so their
// order must change together.
constexpr std::array<const char*, 8> kNames = {
    "pair1_alpha_deg", "pair1_beta_deg",  "pair2_beta_deg",  "pair2_alpha_deg",
    "pair3_gamma_deg", "pair3_alpha_deg", "pair4_gamma_deg", "pair4_beta_deg"};
// The step of the derivatives: far above the single-precision rounding of the solver's angles
// (about 1e-5 degrees), far below any curvature that matters.
constexpr double kStepDegrees = 0.01;

using Angles = std::array<double, 8>;

std::optional<Angles> AnglesAt(const math::Mat3d& u, const math::Vec3d& plane) {
  const math::Vec3d p = u * plane;
  // Written as a negated comparison so that a NaN length is turned away along with a zero one.
  if (!(math::Norm(p) > 0.0)) return std::nullopt;
  const math::Vec3f v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  math::Vec3f ab{};
  ab = VectorToAngles(v);
  const RotationPairs r = AlternativeRotations(ab[0], ab[1]);
  // The order is that of kNames, which is not uniform: the second pair has beta before alpha, the
  // first has alpha before beta.
  const Angles a{ShownAngle(ab[0]), ShownAngle(ab[1]), r.beta2,  r.alpha2,
                 r.gamma3,          r.alpha3,          r.gamma4, r.beta4};
  for (const double x : a) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  return a;
}

// A difference of two angles in (-180, 180].
double Wrapped(double d) {
  // fmod keeps the sign of d. An angle going from 179.995 to -179.995 gives -359.99, which becomes
  // a step of 0.01 instead of almost a full turn.
  d = std::fmod(d, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

math::Vec3d CartesianOf(const math::Vec3f& plane, const CrystalDefinition& crystal) {
  math::Vec3f p = plane;
  p = IndicesToCartesian(crystal.lengths, crystal.angles, p);
  return math::VectorCast<double>(p);
}

// The plane, then its equivalents under the rotations of the Laue group and their opposites,
// each once.
std::vector<math::Vec3f> EquivalentPlanes(const math::Vec3f& plane,
                                          const CrystalDefinition& crystal) {
  // The plane as given goes first because the choice among equivalents keeps the earlier of two
  // equal ones.
  std::vector<math::Vec3f> planes{plane};
  for (const auto& m : CrystalLaueGroup(crystal).on_indices) {
    math::Vec3f turned{};
    for (size_t i = 0; i < 3; ++i) {
      turned[i] = static_cast<float>(m[i][0]) * plane[0] + static_cast<float>(m[i][1]) * plane[1] +
                  static_cast<float>(m[i][2]) * plane[2];
    }
    for (const float sign : {1.0f, -1.0f}) {
      // Adding +0 turns a -0 left by the sign change into +0. The comparison below treats both as
      // equal, so this matters only to code that reads the sign.
      const math::Vec3f q{sign * turned[0] + 0.0f, sign * turned[1] + 0.0f,
                          sign * turned[2] + 0.0f};
      if (std::find(planes.begin(), planes.end(), q) == planes.end()) planes.push_back(q);
    }
  }
  return planes;
}

std::string PlaneText(const math::Vec3f& plane, const CrystalDefinition& crystal) {
  std::string text = DecimalForm(plane[0]) + " " + DecimalForm(plane[1]) + " ";
  // Hexagonal planes are written with four indices, the third being -(h + k): 1 1 0 becomes 1 1 -2
  // 0.
  if (crystal.system == CrystalSystem::kHexagonal)
    text += DecimalForm(-(plane[0] + plane[1]) + 0.0f) + " ";
  return text + DecimalForm(plane[2]);
}

}  // namespace

std::optional<PlaneSetting> SettingAnglesOfPlane(const Refinement& refinement,
                                                 const CrystalDefinition& crystal,
                                                 const math::Vec3f& plane) {
  std::optional<Angles> at;
  math::Vec3d cartesian{};
  math::Vec3f taken{};
  double nearest = -2.0, first_pair = 0.0;
  for (const math::Vec3f& q : EquivalentPlanes(plane, crystal)) {
    const math::Vec3d c = CartesianOf(q, crystal);
    const math::Vec3d lab = refinement.u * c;
    if (!(math::Norm(lab) > 0.0)) continue;
    const auto angles = AnglesAt(refinement.u, c);
    if (!angles) continue;
    // The cosine of the angle between the normal and the laboratory x axis: 1 along it, -1
    // opposite.
    const double towards_beam = lab[0] / math::Norm(lab);
    const double pair = std::fabs((*angles)[0]) + std::fabs((*angles)[1]);
    // A later candidate must be nearer the beam, or equally near with a smaller first pair. The
    // margins keep rounding from deciding: at equal cosines, a pair sum of 35 replaces 40, but
    // another 40 does not.
    if (at && (towards_beam < nearest - 1e-9 ||
               (towards_beam <= nearest + 1e-9 && pair >= first_pair - 1e-6))) {
      continue;
    }
    at = angles;
    cartesian = c;
    taken = q;
    nearest = towards_beam;
    first_pair = pair;
  }
  if (!at) return std::nullopt;
  PlaneSetting setting;
  setting.plane = taken;
  for (size_t k = 0; k < 8; ++k) setting.angles[k] = {kNames[k], (*at)[k], 0.0, false};
  const std::string equivalent =
      taken == plane ? std::string()
                     : "the plane " + PlaneText(plane, crystal) + " is set as its equivalent " +
                           PlaneText(taken, crystal) + ", the nearest to the beam";
  const auto with_equivalent = [&equivalent](const std::string& note) {
    if (equivalent.empty()) return note;
    return note.empty() ? equivalent : note + "; " + equivalent;
  };
  setting.note = with_equivalent("");

  // All three rotations must be refined. One that was fixed or held has only zeros in the
  // covariance and would count as exactly known, making the sigmas too small.
  bool refined = true, fixed = true;
  for (const int k : {kRotX, kRotY, kRotZ}) {
    const ParameterState state = refinement.parameters[static_cast<size_t>(k)].state;
    refined = refined && state == ParameterState::kRefined;
    fixed = fixed && state == ParameterState::kFixed;
  }
  if (!refined) {
    setting.note =
        with_equivalent(fixed ? "no uncertainties: the orientation was not refined"
                              : "no uncertainties: the spots do not determine the orientation");
    return setting;
  }
  // d angle / d rotation for each of the three rotations, by central differences about the
  // refined rotations; on a side where the solver switches to another branch the other side
  // gives the slope.
  const math::Vec3d rotation{refinement.parameters[kRotX].value, refinement.parameters[kRotY].value,
                             refinement.parameters[kRotZ].value};
  std::array<std::array<double, 3>, 8> slope{};
  for (size_t j = 0; j < 3; ++j) {
    math::Vec3d up = rotation, down = rotation;
    up[j] += kStepDegrees;
    down[j] -= kStepDegrees;
    // The shifted rotations are totals counted from start_u, so they are applied to it and not to
    // the refined u, which already contains them.
    const auto plus = AnglesAt(RotatedOrientation(refinement.start_u, up), cartesian);
    const auto minus = AnglesAt(RotatedOrientation(refinement.start_u, down), cartesian);
    if (!plus || !minus) {
      setting.note =
          with_equivalent("no uncertainties: the angles are not defined near this orientation");
      return setting;
    }
    for (size_t k = 0; k < 8; ++k) {
      const double forward = Wrapped((*plus)[k] - (*at)[k]) / kStepDegrees;
      const double backward = Wrapped((*at)[k] - (*minus)[k]) / kStepDegrees;
      // Slopes of 1.00 and 0.90 differ by 0.10, within the allowed 0.20, and give 0.95. A jump of
      // 90 degrees on one side gives about 9000 there, so the smaller slope is taken.
      const bool agree =
          std::fabs(forward - backward) <= 0.1 * (std::fabs(forward) + std::fabs(backward)) + 1e-2;
      slope[k][j] = agree ? (forward + backward) / 2.0
                          : (std::fabs(forward) < std::fabs(backward) ? forward : backward);
    }
  }
  for (size_t k = 0; k < 8; ++k) {
    double variance = 0.0;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j)
        variance += slope[k][i] * refinement.covariance[i][j] * slope[k][j];
    }
    setting.angles[k].sigma = std::sqrt(std::max(0.0, variance));
    setting.angles[k].has_sigma = true;
  }
  return setting;
}

}  // namespace backlaue
