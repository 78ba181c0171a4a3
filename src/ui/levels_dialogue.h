// The levels menu and dialogue after a simulation with intensities, and the grey-level redraw.
#pragma once

#include "platform/framebuffer.h"
#include "simulation/work_arrays.h"
#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Clears the pattern window and draws every pixel whose spot is above the detection level in its
// grey level (rows 60 to 300, columns 450 to 630).
void DrawPatternLevels(Framebuffer& fb, const WorkArrays& work, const PatternLevels& levels);

// Sets both levels to 0, then offers to fix them (and redraws the pattern in grey levels) until
// the user continues. Esc at the menu ends the program.
void RunLevelsDialogue(Screen& screen, ProgramState& state);

}  // namespace backlaue
