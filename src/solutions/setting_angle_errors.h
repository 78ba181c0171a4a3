// The setting angles of a plane under a refined orientation, with their uncertainties.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "crystal/crystal.h"
#include "solutions/refinement.h"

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
  std::string note;  // why there are no uncertainties, when there are none
};

// nullopt when the plane has no direction in the cell.
std::optional<PlaneSetting> SettingAnglesOfPlane(const Refinement& refinement, const CrystalDefinition& crystal,
                                                 const Vec3& plane);
