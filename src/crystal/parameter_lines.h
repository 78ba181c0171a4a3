// The lattice parameters that a crystal system shows, in order, with their labels: one list for
// the crystal panel on the screen and the header of the printed report.
#pragma once

#include <string_view>
#include <vector>

#include "crystal/crystal.h"

namespace backlaue {

// The panel and the printed report label the rhombohedral lines differently.
enum class ParameterForm { kPanel, kReport };

struct ParameterLine {
  std::string_view label;
  float value;
  bool angle;  // an angle in degrees, else a length in angstroms
};

// Empty for a system code outside 1 to 7.
std::vector<ParameterLine> ParameterLines(const CrystalDefinition& crystal, ParameterForm form);

}  // namespace backlaue
