// The material files (name.mat): reading them with their element files, writing them, and the
// spectrum weights of fuenpel.pel.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_paths.h"
#include "materials/element_file.h"
#include "materials/material_data.h"

namespace backlaue {

// The longest material file read. The largest legal one (32767 kinds and as many atoms) holds
// about 164000 numbers, under 2.5 MB in the program's own form; this leaves room for longer
// forms of the same numbers.
inline constexpr size_t kMaterialFileBytes = size_t{16} * 1024 * 1024;
// The longest spectrum weight file read: 66 numbers.
inline constexpr size_t kSpectrumFileBytes = 65536;

// What a material file holds, in file order.
struct MaterialFileContents {
  float temperature_coefficient = 0.0f;
  int16_t atom_count = 0;
  std::vector<int16_t> atomic_numbers;   // per kind
  std::vector<int16_t> atoms_per_kind;   // per kind
  std::vector<math::Vec3f> coordinates;  // per atom, kind by kind
  std::array<float, kAbsorptionRows> mass_absorption{};
};

// The first three lines of a material file.
struct MaterialFileHeader {
  float temperature_coefficient = 0.0f;
  int16_t atom_count = 0;
  int16_t kind_count = 0;
};

// One number a line in the decimal form, every line ended by CR LF.
std::string MaterialFileText(const MaterialFileContents& contents);

// Parses a material file. nullopt unless it is complete and usable: at least one kind and one
// atom, no negative count per kind, the atom count equal to their sum (the coordinates are read
// by it), every value finite and every mass absorption coefficient positive.
std::optional<MaterialFileContents> ParseMaterialFile(std::string_view text);
std::optional<MaterialFileHeader> ParseMaterialHeader(std::string_view text);

// Puts the file and the element data of its kinds (in kind order) together.
MaterialData AssembleMaterial(const MaterialFileContents& contents,
                              const std::vector<ElementData>& elements);

// Reads the material file and the element file of every kind (DataPath("ele/e<Z>.ele"), each
// read once however many kinds share it). An error that names the file when any of them cannot
// be read (kCannotRead: missing, too long) or is damaged (kDamaged: short, not numbers).
Result<MaterialData> LoadMaterialFile(const DataPaths& paths,
                                      const std::filesystem::path& mat_file);
Result<MaterialFileHeader> LoadMaterialHeader(const std::filesystem::path& mat_file);

// The 66 weights of the text of fuenpel.pel; nullopt when it is short or damaged.
std::optional<SpectrumWeights> ParseSpectrumWeights(std::string_view text);
// The 66 weights of DataPath("fuenpel.pel"); an error that names the file when it is missing
// (kCannotRead), short or damaged (kDamaged).
Result<SpectrumWeights> LoadSpectrumWeights(const DataPaths& paths);

// Writes the file atomically: an older file of that name stays whole when writing fails.
bool WriteMaterialFile(const std::filesystem::path& mat_file, const MaterialFileContents& contents);

}  // namespace backlaue
