// The index text of a code written at the text cursor of the screen.
#pragma once

#include <cstdint>

#include "crystal/crystal.h"
#include "ui/screen.h"

namespace backlaue {

// Writes the index text at the text cursor in colour 10 (or the colour given), then blanks while
// the cursor is left of column 73.
void WriteIndexText(Screen& screen, int32_t code, CrystalSystem system);
void WriteIndexText(Screen& screen, int32_t code, CrystalSystem system, int colour);

}  // namespace backlaue
