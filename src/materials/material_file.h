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

#include "materials/element_file.h"
#include "materials/material_data.h"

// What a material file holds, in file order.
struct MaterialFileContents {
  float temperature_coefficient = 0.0f;
  int16_t atom_count = 0;
  std::vector<int16_t> atomic_numbers;            // per kind
  std::vector<int16_t> atoms_per_kind;            // per kind
  std::vector<std::array<float, 3>> coordinates;  // per atom, kind by kind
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
MaterialData AssembleMaterial(const MaterialFileContents& contents, const std::vector<ElementData>& elements);

// Reads the material file and the element file of every kind (DataPath("ele/e<Z>.ele")).
// nullopt when any of them is missing, too short or damaged.
std::optional<MaterialData> LoadMaterialFile(const std::filesystem::path& mat_file);
std::optional<MaterialFileHeader> LoadMaterialHeader(const std::filesystem::path& mat_file);

// The 66 weights of the text of fuenpel.pel; nullopt when it is short or damaged.
std::optional<SpectrumWeights> ParseSpectrumWeights(std::string_view text);
// The 66 weights of DataPath("fuenpel.pel"); nullopt when it is missing, short or damaged.
std::optional<SpectrumWeights> LoadSpectrumWeights();

// Writes the file atomically: an older file of that name stays whole when writing fails.
bool WriteMaterialFile(const std::filesystem::path& mat_file, const MaterialFileContents& contents);
