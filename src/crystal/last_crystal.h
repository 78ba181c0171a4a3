// The last-crystal file XTALULT.ORN and the checks on a crystal definition.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crystal/crystal.h"

inline constexpr const char* kLastCrystalFile = "XTALULT.ORN";

// Whether the lattice code is one the system offers (hexagonal: 1 or 7).
bool LatticeAllowed(int system, int lattice);
// Positive lengths and distance, positive angles and a cell with a positive volume term.
bool CellIsPossible(const CrystalDefinition& crystal);
// Nine values in file order; nullopt when fewer than nine parse or the codes are not allowed.
std::optional<CrystalDefinition> ParseLastCrystal(std::string_view text);
// "1,3,4.05,4.05,4.05,90,90,90,5" followed by CR LF.
std::string FormatLastCrystal(const CrystalDefinition& crystal);
// Reads the working directory's file, else the installation default.
std::optional<CrystalDefinition> ReadLastCrystal();
bool WriteLastCrystal(const CrystalDefinition& crystal);
