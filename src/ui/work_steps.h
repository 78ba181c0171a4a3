// The steps of the main loop that other subsystems carry out.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Material menus and the spectrum weights (with intensities).
void ChooseMaterialStep(Screen& screen, ProgramState& state);
// Simulation work after its inputs: the pattern, then the levels with intensities.
void SimulationStep(Screen& screen, ProgramState& state);
// Identification inputs and search; true when the user wants to browse the solutions.
bool IdentificationStep(Screen& screen, ProgramState& state);
// The solution browser; true when the user chose to see the simulation of the current solution
// (then `orientation` holds it), false when the user left the identification.
bool BrowseStep(Screen& screen, ProgramState& state, bool full_display,
                SolutionOrientation& orientation);
// Simulation of a solution, then the levels with intensities.
void SolutionSimulationStep(Screen& screen, ProgramState& state,
                            const SolutionOrientation& orientation);
// "Hard copy?" and "Print Miller indexes?".
void HardCopyStep(Screen& screen, ProgramState& state);
// The enlarged pattern with the spot cursor.
void ModelViewStep(Screen& screen, ProgramState& state);

}  // namespace backlaue
