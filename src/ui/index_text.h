// The fixed-layout screen form of an index code (three-index and hexagonal four-index forms).
#pragma once

#include <cstdint>
#include <string>

#include "crystal/crystal.h"

namespace backlaue {

// The index text of a code: each index in a three-character column ("  2", " -1", " 12", "-15"),
// the hexagonal system (code 5) with -(h + k) inserted in the number form before l. No padding.
std::string IndexText(int32_t code, CrystalSystem system);

}  // namespace backlaue
