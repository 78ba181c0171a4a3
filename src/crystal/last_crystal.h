// The last-crystal file XTALULT.ORN and the checks on a crystal definition.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/data_paths.h"
#include "crystal/crystal.h"

namespace backlaue {

inline constexpr const char* kLastCrystalFile = "XTALULT.ORN";
// The longest last-crystal file read: nine numbers on one line need well under a kilobyte.
inline constexpr size_t kLastCrystalBytes = 4096;

// Whether the lattice code is one the system offers (hexagonal: 1 or 7).
bool LatticeAllowed(CrystalSystem system, BravaisLattice lattice);
// Positive lengths and distance, positive angles and a cell with a positive volume term.
bool CellIsPossible(const CrystalDefinition& crystal);
// Nine values in file order; nullopt when fewer than nine parse or the codes are not allowed.
std::optional<CrystalDefinition> ParseLastCrystal(std::string_view text);
// "1,3,4.05,4.05,4.05,90,90,90,5" followed by CR LF.
std::string FormatLastCrystal(const CrystalDefinition& crystal);
// Reads the working directory's file, else the installation default; nullopt when neither can
// be read or what is read is no crystal.
std::optional<CrystalDefinition> ReadLastCrystal(const DataPaths& paths);
// Replaces the working directory's file; false when it could not be written.
bool WriteLastCrystal(const DataPaths& paths, const CrystalDefinition& crystal);

}  // namespace backlaue
