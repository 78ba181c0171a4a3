// The inputs of a simulation: the maximum index, the plane facing the beam and the rotations.
#pragma once

#include <cstdint>

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Maximum index, plane and rotations of a simulation, echoed in the data panel.
void AskSimulationInputs(Screen& screen, ProgramState& state);
// The maximum Miller index of a simulation (1 to 49), asked until it is possible.
int16_t AskMaximumSimulationIndex(Screen& screen);

}  // namespace backlaue
