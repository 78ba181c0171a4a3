// The computations behind a new material file: the temperature coefficient from the Debye
// temperature, the mixing of the absorption by mass fraction, and the question endings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/data_paths.h"
#include "materials/element_file.h"
#include "materials/material_data.h"
#include "materials/material_file.h"

namespace backlaue {

struct MaterialKind {
  int16_t atomic_number = 0;
  int16_t atoms = 0;  // atoms of this kind in the unit cell
};

// What the creation dialogue collects.
struct MaterialEntry {
  float temperature_coefficient = 0.0f;
  std::vector<MaterialKind> kinds;
  std::vector<math::Vec3f> coordinates;  // kind by kind, in entry order
};

inline constexpr float kRoomTemperature = 300.0f;  // K
inline constexpr float kDebyeTableLimit = 7.0f;    // largest tabulated x = Theta / T
inline constexpr int kDebyeTableEntries = 71;      // x = 0, 0.1, ... 7.0
// The longest Debye table read: 71 numbers and what may follow them.
inline constexpr size_t kDebyeTableBytes = 65536;

// The number at the start of a typed line (blanks before it skipped), 0 when it starts with none.
float LeadingNumber(std::string_view line);

// The entry (from 1) of debye.tem that the coefficient of Theta needs, 0 when it needs none
// (Theta not above 0, or x = Theta / 300 above 7).
int DebyeTableEntry(float theta);
// Debye-Waller coefficient (phi(x) + x / 4) / Theta^2 at room temperature, x = Theta / 300:
// B = 6 h^2 T / (m k Theta^2) (phi(x) + x / 4) (Warren, X-Ray Diffraction, ch. 11), the constant
// 6 h^2 T / (k u) being applied with the atomic weight by the intensity model. phi is the table
// entry; above x = 7 it is replaced by 1.624 / x. 0 for Theta not above 0.
float TemperatureCoefficient(float theta, float phi);
// Entry `entry` (from 1) of the text of debye.tem; nullopt when the entry is not one of the
// table's, or the text is short or damaged before it.
std::optional<float> ParseDebyeEntry(std::string_view text, int entry);
// Entry `entry` (from 1) of DataPath("debye.tem"); nullopt when the file is missing or short.
std::optional<float> ReadDebyeEntry(const DataPaths& paths, int entry);
// The coefficient of Theta, reading debye.tem only when it is needed.
std::optional<float> CoefficientForDebyeTemperature(const DataPaths& paths, float theta);

// At least one kind, no negative number of atoms, and one atom at least.
bool KindsArePossible(const std::vector<MaterialKind>& kinds);

// The material's mass absorption coefficient at each table wavelength: the element values
// weighted by the mass fractions w(k) = n(k) m(k) / sum over kinds of n(k) m(k). nullopt when the
// kinds hold no mass.
std::optional<std::array<float, kAbsorptionRows>> MixAbsorption(
    const std::vector<MaterialKind>& kinds, const std::vector<ElementData>& elements);

// The file contents of an entry: the atom count is the sum of the atoms per kind, the absorption
// is mixed from the element files (DataPath). nullopt when an element file is missing or damaged,
// or when the entry is not one: kinds not possible, a coefficient that is not finite, or not one
// coordinate triple per atom.
std::optional<MaterialFileContents> BuildMaterialContents(const DataPaths& paths,
                                                          const MaterialEntry& entry);

// Which of the four endings the English ordinal of n takes: 1 "st", 2 "nd", 3 "rd", 4 "th".
int OrdinalSuffix(int n);

}  // namespace backlaue
