// The setting angles of a plane under a refined orientation, with their uncertainties.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "crystal/crystal.h"
#include "solutions/refinement.h"

namespace backlaue {

struct SettingAngle {
  const char* name = "";  // pair1_alpha_deg, pair1_beta_deg, pair2_beta_deg, ...
  double value = 0.0;
  double sigma = 0.0;
  bool has_sigma = false;
};

// The four rotation pairs that set the plane perpendicular to the beam (Alpha then Beta from
// VectorToAngles, the other three from AlternativeRotations), in the order and form the angle
// solver shows them; their uncertainties come from the covariance of the three rotations of the
// refinement, through the numerical derivatives of the angles.
struct PlaneSetting {
  std::array<SettingAngle, 8> angles{};
  math::Vec3f plane{};  // the equivalent of the plane asked for whose angles these are
  std::string note;     // why there are no uncertainties, and which equivalent was taken
};

// The indexing labels the spots under one of the orientations that the Laue group makes
// equivalent, and a plane and its opposite are one plane: so the plane asked for stands for
// all of its equivalents R (h k l) and -R (h k l), whose spots are indistinguishable. The one
// whose normal lies nearest to the beam axis needs the smallest turns (both angles of a pair
// together turn through at least that angle) and is taken; then, of equal ones, the one of the
// smallest first pair; then the plane as given. nullopt when the plane has no direction in the
// cell.
std::optional<PlaneSetting> SettingAnglesOfPlane(const Refinement& refinement,
                                                 const CrystalDefinition& crystal,
                                                 const math::Vec3f& plane);

}  // namespace backlaue
