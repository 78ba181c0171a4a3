// The dialogue that defines a new crystal and saves it in the last-crystal file.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Runs until a complete, accepted crystal has been entered and written (or Esc ends the
// program). Resets the material-chosen flag.
void EditCrystal(Screen& screen, ProgramState& state);

}  // namespace backlaue
