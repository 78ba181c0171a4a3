// A pseudo-cubic tetragonal crystal whose atoms differ along c, for the tests of intensities.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "materials/material_data.h"

namespace backlaue {

namespace layered {

// A primitive tetragonal cell of c/a 1.003 with gallium at the origin and arsenic half way up c:
// reflections of odd l are weak, which tells c from a where the spots cannot.
inline void WriteLayeredMaterial(const std::filesystem::path& file) {
  // The mass absorption of gallium arsenide, the last lines of its sample file.
  std::ifstream sample(std::filesystem::path(BACKLAUE_SOURCE_DATA) / "GAAS.mat");
  std::vector<std::string> lines;
  for (std::string line; std::getline(sample, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), size_t{kAbsorptionRows});
  std::ofstream out(file);
  out << "8.02E-06\n2\n2\n31\n33\n1\n1\n0\n0\n0\n0\n0\n.5\n";
  for (size_t i = lines.size() - kAbsorptionRows; i < lines.size(); ++i) out << lines[i] << "\n";
  out.close();
}

// The primitive tetragonal cell of c/a 1.003 at 3 cm.
inline CrystalDefinition PseudoCubicCrystal() {
  CrystalDefinition crystal;
  crystal.system = CrystalSystem::kTetragonal;
  crystal.lattice = BravaisLattice::kPrimitive;
  crystal.lengths = {4.0f, 4.0f, 4.012f};
  crystal.angles = {90, 90, 90};
  crystal.distance = 3.0f;
  return crystal;
}

}  // namespace layered

}  // namespace backlaue
