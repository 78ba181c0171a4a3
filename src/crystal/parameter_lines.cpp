// The lattice parameters that a crystal system shows, in order, with their labels: one list for
// the crystal panel on the screen and the header of the printed report.
#include "crystal/parameter_lines.h"

namespace backlaue {

std::vector<ParameterLine> ParameterLines(const CrystalDefinition& crystal, ParameterForm form) {
  const float a = crystal.lengths[0], b = crystal.lengths[1], c = crystal.lengths[2];
  const float gamma = crystal.angles[0], beta = crystal.angles[1], alpha = crystal.angles[2];
  switch (crystal.system) {
    case CrystalSystem::kCubic:
      return {{"Parameter a=", a, false}};
    case CrystalSystem::kTetragonal:
    case CrystalSystem::kHexagonal:
      return {{"Parameter a=", a, false}, {"Parameter c=", c, false}};
    case CrystalSystem::kOrthorhombic:
      return {{"Parameter a=", a, false}, {"Parameter b=", b, false}, {"Parameter c=", c, false}};
    case CrystalSystem::kMonoclinic:
      return {{"Parameter a=", a, false},
              {"Parameter b=", b, false},
              {"Parameter c=", c, false},
              {"Angle ac=", beta, true}};
    case CrystalSystem::kRhombohedral:
      // The panel names the angle by the first stored angle, the report by alpha.
      if (form == ParameterForm::kPanel)
        return {{"Parameter a=", a, false}, {"Angle of", gamma, true}};
      return {{"Parameter =", a, false}, {"Angle ", alpha, true}};
    case CrystalSystem::kTriclinic:
      return {{"Parameter a=", a, false}, {"Parameter b=", b, false}, {"Parameter c=", c, false},
              {"Angle ac=", beta, true},  {"Angle ab=", gamma, true}, {"Angle bc=", alpha, true}};
    default:
      return {};
  }
}

}  // namespace backlaue
