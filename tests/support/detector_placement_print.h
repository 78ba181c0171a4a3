// Printing a detector placement by name in test output.
#pragma once

#include <ostream>

#include "geometry/detector.h"

namespace backlaue {

// Every test file that prints a placement must see the same printer, or the linker keeps
// whichever copy of the test framework's printer it meets first.
inline void PrintTo(const DetectorPlacement& placement, std::ostream* os) {
  *os << DetectorPlacementName(placement);
}

}  // namespace backlaue
