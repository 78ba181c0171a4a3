// The choice of work and intensity mode.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Kind of work and intensity mode; with intensities also the material choice.
void SelectWork(Screen& screen, ProgramState& state);

}  // namespace backlaue
