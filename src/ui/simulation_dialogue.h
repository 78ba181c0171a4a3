// The simulation on the screen: progress message, the spots as white pixels, the bell.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// The pattern of the simulation work, once its inputs (maximum index, plane, rotations) are known.
void RunSimulationWork(Screen& screen, ProgramState& state);
// Asks the maximum index and simulates the pattern of an identified solution from empty work
// arrays.
void RunSolutionSimulation(Screen& screen, ProgramState& state,
                           const SolutionOrientation& orientation);

}  // namespace backlaue
