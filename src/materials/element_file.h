// The element files ele/e<Z>.ele: edge wavelength, scattering factors, weight, absorption.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/data_paths.h"
#include "core/result.h"
#include "materials/material_data.h"

namespace backlaue {

struct ElementData {
  float edge_wavelength = 0.0f;                 // K absorption edge, angstroms
  std::array<float, kGridPoints> scattering{};  // f0 in tenths of an electron at the grid
  float atomic_weight = 0.0f;
  std::array<float, kAbsorptionRows> mass_absorption{};  // cm^2/g at the table wavelengths
};

// Values in an element file: edge, 56 scattering factors, weight, 24 absorption coefficients.
inline constexpr size_t kElementValues = 1 + kGridPoints + 1 + kAbsorptionRows;
// The loader of a material reads only the first 58 (through the atomic weight).
inline constexpr size_t kElementValuesForLoading = 1 + kGridPoints + 1;

// The longest element file read: 82 numbers, with room for any layout of them.
inline constexpr size_t kElementFileBytes = 65536;

// "ele/e<Z>.ele", relative to the data directory.
std::filesystem::path ElementFileName(int atomic_number);

// Parses the text of an element file. With `with_absorption` false only the first 58 values are
// needed (the absorption stays 0). nullopt when values are missing, not numbers, not finite, or
// the atomic weight or an absorption coefficient read is not positive.
std::optional<ElementData> ParseElementFile(std::string_view text, bool with_absorption);

// Reads DataPath(ElementFileName(Z)); an error that names the file and says why otherwise.
Result<ElementData> LoadElementFile(const DataPaths& paths, int atomic_number,
                                    bool with_absorption);

}  // namespace backlaue
