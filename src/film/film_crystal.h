// The crystal that the film view takes in its window: a last-crystal file, or its nine values
// typed.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "crystal/crystal.h"

namespace backlaue {

// `typed` is nine values system,lattice,a,b,c,gamma,beta,alpha,distance (commas or blanks
// between them) or the name of a file in the last-crystal form (XTALULT.ORN). An error says
// what is wrong: an unreadable file, no crystal in it, or a cell that cannot be.
Result<CrystalDefinition> CrystalOfText(std::string_view typed);
Result<CrystalDefinition> CrystalOfFile(const std::filesystem::path& path);

}  // namespace backlaue
