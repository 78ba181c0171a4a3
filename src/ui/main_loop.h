// The main loop: outer passes that rebuild the screen, inner passes that lead through the work.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Runs until the end sequence (or a finished key script) throws RunEnded.
[[noreturn]] void RunProgram(Screen& screen, ProgramState& state);

}  // namespace backlaue
