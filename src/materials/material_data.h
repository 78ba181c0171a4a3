// The material in memory (cell contents and element data) and the spectrum weights.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vec3.h"

namespace backlaue {

inline constexpr int kGridPoints = 56;
inline constexpr int kAbsorptionRows = 24;
inline constexpr int kSpectrumWeightCount = 66;

struct MaterialData {
  float temperature_coefficient = 0.0f;  // 0: no temperature factor
  int16_t atom_count = 0;
  int16_t kind_count = 0;
  std::vector<float> edge_wavelength;                      // per kind, angstroms
  std::vector<std::array<float, kGridPoints>> scattering;  // per kind, f0 at the grid
  std::vector<float> atomic_weight;                        // per kind
  std::vector<int16_t> atoms_per_kind;                     // per kind
  std::vector<math::Vec3f> coordinates;                    // per atom, fractional x, y, z
  std::array<float, kAbsorptionRows> mass_absorption{};    // cm^2/g at the table wavelengths
};

// Weight of the wavelength 0.5 + j / 26 angstrom, j = 0..65.
using SpectrumWeights = std::array<float, kSpectrumWeightCount>;

}  // namespace backlaue
