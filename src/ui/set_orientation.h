// The setting angles: the rotations that turn a chosen plane of the current solution onto the beam.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// Asks the plane (h, k, l; the hexagonal system shows t = -(h + k)), carries its normal into the
// laboratory with the orientation of the current solution and shows the four rotation pairs that
// bring it onto the beam axis; returns after a key. The plane 0 0 0 is refused and asked again.
void SetOrientation(Screen& screen, ProgramState& state);

}  // namespace backlaue
