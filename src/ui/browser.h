// The solution browser: page through the solutions, simulate one, or set an orientation.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

enum class BrowserExit { kLeaveIdentification, kSeeSimulation };

// Shows the current solution (the full display also writes the search settings into the data
// panel) and runs the two menus. kLeaveIdentification: the user chose the exit; the kind of work
// is 2 and the table is discarded. kSeeSimulation: `orientation` holds the current solution and
// its axis for the simulation. Esc ends the program.
BrowserExit BrowseSolutions(Screen& screen, ProgramState& state, bool full_display,
                            SolutionOrientation& orientation);

}  // namespace backlaue
