// Temperature coefficient, absorption mixing and ordinal endings of the material creation.
#include "materials/material_creation.h"

#include <cmath>
#include <string>

#include "core/files.h"
#include "core/number_form.h"

namespace backlaue {

namespace {
// phi(x) ~ 1.624 / x beyond the table (the large-x limit is pi^2 / 6x).
constexpr float kDebyeTail = 1.624f;
}  // namespace

float LeadingNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const auto number = ParseNumberPrefix(line.substr(i));
  if (!number) return 0.0f;
  const float f = static_cast<float>(number->value);
  // A number too large for a float counts as 0 too, so callers cannot tell a typed 0 from an
  // unusable line.
  return std::isfinite(f) ? f : 0.0f;
}

int DebyeTableEntry(float theta) {
  // Written as a negation so that a NaN, which fails every comparison, also needs no entry.
  if (!(theta > 0.0f)) return 0;
  const float x = theta / kRoomTemperature;
  if (x > kDebyeTableLimit) return 0;
  // The cast truncates and nothing is interpolated: Theta 315 gives x = 1.05, 10.5 is cut to 10,
  // and entry 11 (x = 1.0) is used. At the limit, Theta 2100 gives x = 7 and entry 71, the last
  // one.
  return static_cast<int>(10.0f * x) + 1;
}

float TemperatureCoefficient(float theta, float phi) {
  if (!(theta > 0.0f)) return 0.0f;
  const float x = theta / kRoomTemperature;
  // This is the same limit as in DebyeTableEntry, so the two must change together: wherever that
  // returns 0 for a large x, phi is ignored here. Theta 3000 gives x = 10, phi(x) = 0.1624 and a
  // coefficient of 2.6624 / 9000000, about 2.96e-7.
  const float phi_x = x > kDebyeTableLimit ? kDebyeTail / x : phi;
  return (phi_x + x / 4.0f) / (theta * theta);
}

std::optional<float> ParseDebyeEntry(std::string_view text, int entry) {
  if (entry < 1 || entry > kDebyeTableEntries) return std::nullopt;
  const size_t count = static_cast<size_t>(entry);
  const auto values = ParseNumberItems(text, count);
  if (!values || values->size() < count) return std::nullopt;
  // The wanted entry is the last value because the parser was asked for just as many items as the
  // entry's number.
  const float phi = static_cast<float>(values->back());
  if (!std::isfinite(phi)) return std::nullopt;
  return phi;
}

std::optional<float> ReadDebyeEntry(const DataPaths& paths, int entry) {
  // The file is not read for an entry that the table cannot hold.
  if (entry < 1 || entry > kDebyeTableEntries) return std::nullopt;
  const auto text = ReadBoundedFile(DataPath(paths, "debye.tem"), kDebyeTableBytes);
  if (!text) return std::nullopt;
  return ParseDebyeEntry(*text, entry);
}

std::optional<float> CoefficientForDebyeTemperature(const DataPaths& paths, float theta) {
  const int entry = DebyeTableEntry(theta);
  // Stays 0 when no entry is needed; TemperatureCoefficient does not use it in those cases.
  float phi = 0.0f;
  if (entry > 0) {
    const auto value = ReadDebyeEntry(paths, entry);
    if (!value) return std::nullopt;
    phi = *value;
  }
  return TemperatureCoefficient(theta, phi);
}

bool KindsArePossible(const std::vector<MaterialKind>& kinds) {
  if (kinds.empty()) return false;
  // The sum is wider than the 16-bit counts: two kinds of 20000 atoms add up to 40000 and are
  // refused instead of wrapping.
  int sum = 0;
  for (const MaterialKind& kind : kinds) {
    if (kind.atoms < 0) return false;
    sum += kind.atoms;
  }
  // The upper bound is the largest int16_t, the type in which the atom count is stored.
  return sum >= 1 && sum <= 32767;
}

std::optional<std::array<float, kAbsorptionRows>> MixAbsorption(
    const std::vector<MaterialKind>& kinds, const std::vector<ElementData>& elements) {
  // Both lists are indexed by the same k, so element k must belong to kind k.
  if (kinds.size() != elements.size()) return std::nullopt;
  float total = 0.0f;
  for (size_t k = 0; k < kinds.size(); ++k)
    total += static_cast<float>(kinds[k].atoms) * elements[k].atomic_weight;
  // An empty list also ends here, with a total of 0, before anything is divided by it.
  if (!(total > 0.0f) || !std::isfinite(total)) return std::nullopt;
  std::vector<float> fraction;
  for (size_t k = 0; k < kinds.size(); ++k) {
    // Two atoms of weight 10 and one of weight 20 give a total of 40 and fractions of 0.5 each.
    fraction.push_back(static_cast<float>(kinds[k].atoms) * elements[k].atomic_weight / total);
  }
  std::array<float, kAbsorptionRows> mu{};
  for (size_t r = 0; r < mu.size(); ++r) {
    for (size_t k = 0; k < kinds.size(); ++k) mu[r] += fraction[k] * elements[k].mass_absorption[r];
  }
  return mu;
}

std::optional<MaterialFileContents> BuildMaterialContents(const DataPaths& paths,
                                                          const MaterialEntry& entry) {
  // Checked before any element file is opened; it also guarantees that the sum below is between 1
  // and 32767.
  if (!KindsArePossible(entry.kinds) || !std::isfinite(entry.temperature_coefficient))
    return std::nullopt;
  int sum = 0;
  for (const MaterialKind& kind : entry.kinds) sum += kind.atoms;
  if (entry.coordinates.size() != static_cast<size_t>(sum)) return std::nullopt;
  std::vector<ElementData> elements;
  for (const MaterialKind& kind : entry.kinds) {
    // The absorption is required here because it is mixed from these files, whereas
    // LoadMaterialFile takes it from the material file.
    const auto element = LoadElementFile(paths, kind.atomic_number, true);
    if (!element) return std::nullopt;
    elements.push_back(*element);
  }
  const auto mu = MixAbsorption(entry.kinds, elements);
  if (!mu) return std::nullopt;
  MaterialFileContents contents;
  contents.temperature_coefficient = entry.temperature_coefficient;
  for (const MaterialKind& kind : entry.kinds) {
    contents.atomic_numbers.push_back(kind.atomic_number);
    contents.atoms_per_kind.push_back(kind.atoms);
  }
  // The narrowing loses nothing, since KindsArePossible has bounded the sum.
  contents.atom_count = static_cast<int16_t>(sum);
  contents.coordinates = entry.coordinates;
  contents.mass_absorption = *mu;
  return contents;
}

// Whole hundreds are taken off first, so 111 becomes 11 and takes "th", while 121 becomes 21 and
// takes "st". Zero and negative numbers fall through to 4.
int OrdinalSuffix(int n) {
  while (n > 100) n -= 100;
  if (n == 11 || n == 12 || n == 13) return 4;
  // Leaving out 94 to 100 changes nothing, as their last digits are 4 to 9 and 0, which take "th"
  // anyway.
  if (n >= 1 && n <= 93) {
    switch (n % 10) {
      case 1:
        return 1;
      case 2:
        return 2;
      case 3:
        return 3;
      default:
        break;
    }
  }
  return 4;
}

}  // namespace backlaue
