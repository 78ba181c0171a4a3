// The solution browser: page through the solutions, simulate one, or set an orientation.
#include "ui/browser.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/number_form.h"
#include "solutions/solution_orientation.h"
#include "ui/identification_dialogue.h"
#include "ui/index_text.h"
#include "ui/index_text_view.h"
#include "ui/set_orientation.h"

namespace backlaue {

namespace {

// Pages through the solutions held in the program state and acts on the one chosen.
// BrowseSolutions runs two nested key loops: the outer one pages, leaves or selects, the inner one
// acts on the selected solution. Both share state.current_solution, a number counted from 1, which
// ShowSolution reads to draw the page, so it is set before each redraw.
constexpr ScreenText kSolutionTitle{5, 63, kTextColour, "SOLUTION"};
// Erases the "Max. sim. index=" line that the simulation of a solution leaves.
constexpr ScreenText kSimIndexBlank{23, 35, kTextColour, "                   "};
constexpr int kFirstSpotRow = 6, kSpotColumn = 58;
constexpr std::array<ScreenText, 8> kFirstMenu{{{14, 20, kHotColour, "P"},
                                                {14, 21, kTextColour, "revious solution"},
                                                {15, 20, kHotColour, "N"},
                                                {15, 21, kTextColour, "ext solution"},
                                                {16, 20, kHotColour, "S"},
                                                {16, 21, kTextColour, "elect solution"},
                                                {17, 20, kHotColour, "E"},
                                                {17, 21, kTextColour, "xit"}}};
constexpr std::array<ScreenText, 6> kSecondMenu{
    {{15, 22, kHotColour, "S"},
     {15, 23, kTextColour, "ee simulation"},
     {16, 8, kTextColour, "et the rotation angles to set an orientation"},
     {16, 7, kHotColour, "G"},
     {17, 26, kHotColour, "R"},
     {17, 27, kTextColour, "eturn"}}};

void ShowSolution(Screen& screen, const ProgramState& state, bool full_display) {
  ClearMessageArea(screen);
  ClearPatternWindow(screen);
  const int j = state.current_solution;
  WriteLabelled(screen, kSolutionTitle, static_cast<float>(j));
  // Paging passes false here, as these settings are the same for every solution and need writing
  // only on entry.
  if (full_display) {
    WriteLabelled(screen, kMaxIndexEcho, state.search.max_test_index);
    WriteLabelled(screen, kAngularEcho, state.search.angular_tolerance);
    WriteLabelled(screen, kIndexTolEcho, state.search.index_tolerance);
    Write(screen, kSimIndexBlank);
  }
  const Solution& solution = state.solutions->solutions[static_cast<size_t>(j - 1)];
  // Spots count from 1 but codes from 0: spot 3 stands in row 8 and takes codes[2], so a solution
  // needs a code for each spot.
  for (int i = 1; i <= state.spots.count; ++i) {
    Write(screen, kFirstSpotRow + i - 1, kSpotColumn, kTextColour,
          NumberForm(static_cast<float>(i)) + ".");
    WriteIndexText(screen, solution.codes[static_cast<size_t>(i - 1)], state.crystal.system);
  }
}

}  // namespace

// Needs at least one solution, since the clamp to 1..count and the lookup at j - 1 have no meaning
// for an empty list. `orientation` is written only when the result is kSeeSimulation.
BrowserExit BrowseSolutions(Screen& screen, ProgramState& state, bool full_display,
                            SolutionOrientation& orientation) {
  const int count = static_cast<int>(state.solutions->solutions.size());
  state.current_solution = static_cast<int16_t>(std::clamp<int>(state.current_solution, 1, count));
  ShowSolution(screen, state, full_display);
  for (;;) {
    ShowMenu(screen, kFirstMenu);
    const char choice = MenuKey(screen, "PNSE");
    if (choice == 'P' || choice == 'N') {
      const int j = state.current_solution + (choice == 'P' ? -1 : 1);
      // Paging stops at the ends without wrapping: N on solution 5 of 5 gives 6, clamped back to
      // 5, and the same page is drawn again.
      state.current_solution = static_cast<int16_t>(std::clamp(j, 1, count));
      ShowSolution(screen, state, false);
      continue;
    }
    if (choice == 'E') {
      EndIdentification(state);
      return BrowserExit::kLeaveIdentification;
    }
    // Only R breaks out to the first menu; G stays here with the same solution, and S returns to
    // the caller.
    for (;;) {  // S: the actions on the current solution
      ShowMenu(screen, kSecondMenu);
      const char action = MenuKey(screen, "SGR");
      if (action == 'R') break;
      if (action == 'G') {
        SetOrientation(screen, state);
        continue;
      }
      const Solution& solution =
          state.solutions->solutions[static_cast<size_t>(state.current_solution - 1)];
      orientation = OrientationOfSolution(solution, state.crystal);
      return BrowserExit::kSeeSimulation;
    }
  }
}

}  // namespace backlaue
