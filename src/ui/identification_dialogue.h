// The identification on the screen: settings and spots, then the search and its result.
#pragma once

#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// The search settings as the data panel echoes them, after their questions and over a solution.
inline constexpr ScreenText kMaxIndexEcho{20, 35, kTextColour, "Max. test index="};
inline constexpr ScreenText kAngularEcho{21, 35, kTextColour, "Angular tol.="};
inline constexpr ScreenText kIndexTolEcho{22, 35, kTextColour, "Index tol.="};

// Creates the empty solution table, asks the maximum test index (refused above 39, the largest
// index a code holds), the angular and index tolerances (echoed in the data panel), the two
// fundamental spots and up to seven further spots (a spot at 0, 0 ends the list), and turns each
// spot into its plane normal.
void AskIdentificationInputs(Screen& screen, ProgramState& state);

// Writes "TESTING SOLUTIONS", searches, and shows the count of solutions. Returns true when the
// user wants to see them (the table is kept and the current solution is 1). Otherwise (no
// solution, more than 1000, or the answer no) the identification is over: the table is
// discarded, the kind of work is set to 2, and false is returned. A search that takes a while
// shows the share of its first planes done; Esc stops it and asks the identification inputs
// again.
bool RunSearchAndReport(Screen& screen, ProgramState& state);

// The end of an identification: the solution table is discarded and the kind of work is 2.
void EndIdentification(ProgramState& state);

}  // namespace backlaue
