// The hard-copy questions after a drawn pattern: the report and the index map sent to the printer.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// "Hard copy?": on yes, the printer notice, the title, and the report sent to the printer.
// Esc at the question ends the program.
void AskHardCopy(Screen& screen, ProgramState& state);
// "Print Miller indexes?": on yes, the printer notice and the index map sent to the printer.
void AskPrintIndexes(Screen& screen, ProgramState& state);

}  // namespace backlaue
