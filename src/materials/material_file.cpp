// Reading and writing the material files and reading the spectrum weights.
#include "materials/material_file.h"

#include <cmath>
#include <cstddef>
#include <map>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// Temperature coefficient, atom count and kind count; ParseMaterialFile starts reading the lists
// at this index.
constexpr size_t kHeaderValues = 3;

// A count in the file: the nearest integer (halves to even), within 16 bits.
std::optional<int16_t> CountValue(double value) {
  const double rounded = std::nearbyint(value);
  // The range is tested after rounding, so 32767.4 passes as 32767 but 32767.5 becomes 32768 and
  // is refused. The negated form also catches NaN, and the cast below is only reached with a value
  // that fits.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

// Narrows first and tests afterwards, because a finite double can lie beyond the range of a float.
std::optional<float> RealValue(double value) {
  const float f = static_cast<float>(value);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// Counts and atomic numbers pass through here as floats too; a float holds every 16-bit integer
// exactly.
void AddLine(std::string& text, float value) {
  text += DecimalForm(value);
  text += "\r\n";
}

}  // namespace

// The order of the lines is the only structure the file has, so it must match the order in which
// ParseMaterialFile reads them.
std::string MaterialFileText(const MaterialFileContents& contents) {
  std::string text;
  AddLine(text, contents.temperature_coefficient);
  AddLine(text, contents.atom_count);
  // The kind count is taken from the atomic numbers. The list of atoms per kind must have the same
  // length, or a reader would take every later number for something else.
  AddLine(text, static_cast<float>(contents.atomic_numbers.size()));
  for (int16_t z : contents.atomic_numbers) AddLine(text, z);
  for (int16_t n : contents.atoms_per_kind) AddLine(text, n);
  for (const auto& xyz : contents.coordinates) {
    for (float c : xyz) AddLine(text, c);
  }
  for (float mu : contents.mass_absorption) AddLine(text, mu);
  return text;
}

std::optional<MaterialFileHeader> ParseMaterialHeader(std::string_view text) {
  // Only the three header numbers are asked for, and zero or negative counts are let through, so a
  // header that parses does not prove that ParseMaterialFile will accept the file.
  const auto values = ParseNumberItems(text, kHeaderValues);
  if (!values || values->size() < kHeaderValues) return std::nullopt;
  const auto coefficient = RealValue((*values)[0]);
  const auto atoms = CountValue((*values)[1]);
  const auto kinds = CountValue((*values)[2]);
  if (!coefficient || !atoms || !kinds) return std::nullopt;
  return MaterialFileHeader{*coefficient, *atoms, *kinds};
}

std::optional<MaterialFileContents> ParseMaterialFile(std::string_view text) {
  // The text is parsed twice: the header comes first because its counts decide how many numbers
  // the whole file must hold.
  const auto header = ParseMaterialHeader(text);
  // This must precede the casts to size_t, which would turn a negative count into a huge one.
  if (!header || header->kind_count < 1 || header->atom_count < 1) return std::nullopt;
  const size_t kinds = static_cast<size_t>(header->kind_count);
  const size_t atoms = static_cast<size_t>(header->atom_count);
  // Each kind has an atomic number and an atom count, and each atom has three coordinates: 2 kinds
  // and 8 atoms need 3 + 4 + 24 + 24 = 55 numbers.
  const size_t needed = kHeaderValues + 2 * kinds + 3 * atoms + kAbsorptionRows;
  const auto values = ParseNumberItems(text, needed);
  if (!values || values->size() < needed) return std::nullopt;

  MaterialFileContents contents;
  contents.temperature_coefficient = header->temperature_coefficient;
  contents.atom_count = header->atom_count;
  // One index runs through all the loops below and ends at the needed count, so the size test
  // above covers every access.
  size_t i = kHeaderValues;
  for (size_t k = 0; k < kinds; ++k) {
    const auto z = CountValue((*values)[i++]);
    if (!z) return std::nullopt;
    contents.atomic_numbers.push_back(*z);
  }
  // An int cannot overflow here: 32767 kinds of 32767 atoms stay below 2^31.
  int sum = 0;
  // The counts follow as a block of their own after all the atomic numbers, not in pairs with
  // them.
  for (size_t k = 0; k < kinds; ++k) {
    const auto n = CountValue((*values)[i++]);
    if (!n || *n < 0) return std::nullopt;
    contents.atoms_per_kind.push_back(*n);
    sum += *n;
  }
  if (sum != header->atom_count) return std::nullopt;
  for (size_t a = 0; a < atoms; ++a) {
    math::Vec3f xyz{};
    for (float& c : xyz) {
      const auto value = RealValue((*values)[i++]);
      if (!value) return std::nullopt;
      c = *value;
    }
    contents.coordinates.push_back(xyz);
  }
  for (float& mu : contents.mass_absorption) {
    const auto value = RealValue((*values)[i++]);
    // The finite test in RealValue lets zero and negative numbers pass, so the sign is tested
    // separately.
    if (!value || !(*value > 0.0f)) return std::nullopt;
    mu = *value;
  }
  return contents;
}

// The elements must come one per kind and in kind order, repeated where kinds share an element,
// because the per-kind lists of the result are matched by index alone.
MaterialData AssembleMaterial(const MaterialFileContents& contents,
                              const std::vector<ElementData>& elements) {
  MaterialData material;
  material.temperature_coefficient = contents.temperature_coefficient;
  material.atom_count = contents.atom_count;
  material.kind_count = static_cast<int16_t>(contents.atomic_numbers.size());
  for (const ElementData& element : elements) {
    material.edge_wavelength.push_back(element.edge_wavelength);
    material.scattering.push_back(element.scattering);
    material.atomic_weight.push_back(element.atomic_weight);
  }
  material.atoms_per_kind = contents.atoms_per_kind;
  material.coordinates = contents.coordinates;
  // Taken from the material file, since LoadMaterialFile reads its elements without absorption and
  // theirs is still 0.
  material.mass_absorption = contents.mass_absorption;
  return material;
}

Result<MaterialData> LoadMaterialFile(const DataPaths& paths,
                                      const std::filesystem::path& mat_file) {
  const auto text = ReadBoundedFile(mat_file, kMaterialFileBytes);
  if (!text) return text.failure();
  const auto contents = ParseMaterialFile(*text);
  if (!contents)
    return Error{ErrorKind::kDamaged, QuotedText(mat_file.string()) + " is no material file"};
  // A file may name the same element for many kinds: each element file is read once.
  std::map<int16_t, ElementData> read;
  std::vector<ElementData> elements;
  elements.reserve(contents->atomic_numbers.size());
  for (int16_t z : contents->atomic_numbers) {
    auto known = read.find(z);
    if (known == read.end()) {
      // The mixed absorption is already in the contents, so element files that stop after the
      // weight are enough.
      const auto element = LoadElementFile(paths, z, false);
      if (!element) return element.failure();
      // The iterator is moved to the new entry, so that the line after the branch serves both a
      // fresh and a repeated element.
      known = read.emplace(z, *element).first;
    }
    // Copied once for each kind, even for a repeated element, to keep the list parallel to the
    // atomic numbers.
    elements.push_back(known->second);
  }
  return AssembleMaterial(*contents, elements);
}

Result<MaterialFileHeader> LoadMaterialHeader(const std::filesystem::path& mat_file) {
  // The whole file is read under the same size limit as for a full load, though only its first
  // three numbers are used.
  const auto text = ReadBoundedFile(mat_file, kMaterialFileBytes);
  if (!text) return text.failure();
  auto header = ParseMaterialHeader(*text);
  if (!header)
    return Error{ErrorKind::kDamaged, QuotedText(mat_file.string()) + " is no material file"};
  return *header;
}

std::optional<SpectrumWeights> ParseSpectrumWeights(std::string_view text) {
  const auto values = ParseNumberItems(text, kSpectrumWeightCount);
  if (!values || values->size() < kSpectrumWeightCount) return std::nullopt;
  SpectrumWeights weights{};
  for (size_t j = 0; j < weights.size(); ++j) {
    const auto value = RealValue((*values)[j]);
    // One weight that does not fit a float rejects the whole set; no partly filled array is
    // returned.
    if (!value) return std::nullopt;
    weights[j] = *value;
  }
  return weights;
}

Result<SpectrumWeights> LoadSpectrumWeights(const DataPaths& paths) {
  const std::filesystem::path file = DataPath(paths, "fuenpel.pel");
  const auto text = ReadBoundedFile(file, kSpectrumFileBytes);
  if (!text) return text.failure();
  const auto weights = ParseSpectrumWeights(*text);
  if (!weights)
    return Error{ErrorKind::kDamaged, QuotedText(file.string()) + " holds no spectrum weights"};
  return *weights;
}

bool WriteMaterialFile(const std::filesystem::path& mat_file,
                       const MaterialFileContents& contents) {
  // The result is reduced to success or failure, so the reason for a failed write is not passed
  // on. The contents are written as given, without the checks that ParseMaterialFile makes on
  // reading.
  return WriteFileAtomically(mat_file, MaterialFileText(contents)).ok();
}

}  // namespace backlaue
