// The main loop: outer passes that rebuild the screen, inner passes that lead through the work.
#include "ui/main_loop.h"

#include "crystal/last_crystal.h"
#include "ui/crystal_dialogue.h"
#include "ui/crystal_panel.h"
#include "ui/frame_picture.h"
#include "ui/identification_dialogue.h"
#include "ui/notices.h"
#include "ui/simulation_inputs.h"
#include "ui/work_selection.h"
#include "ui/work_steps.h"

namespace backlaue {

namespace {

constexpr std::string_view kChangeCrystal = "To change crystal data";
constexpr std::string_view kLookUpModel = "Look up the model on the screen?";
constexpr std::string_view kKeyboardRate = "MODE CON: RATE=32 DELAY=1";

constexpr ScreenText kLastCrystalUnreadable{15, 14, kTextColour, "XTALULT.ORN could not be read"};

enum class PassEnd { kNextInnerPass, kNextOuterPass };

// The questions after a drawn pattern; the model view ends the inner passes.
PassEnd AfterPattern(Screen& screen, ProgramState& state) {
  HardCopyStep(screen, state);
  if (AskYesNo(screen, 14, 12, kLookUpModel)) {
    ModelViewStep(screen, state);
    return PassEnd::kNextOuterPass;
  }
  return PassEnd::kNextInnerPass;
}

// The browser is the home of an identification: every simulation of a solution comes back here.
PassEnd Browse(Screen& screen, ProgramState& state, bool full_display) {
  for (;;) {
    SolutionOrientation orientation;
    if (!BrowseStep(screen, state, full_display, orientation)) {
      EndIdentification(state);
      return PassEnd::kNextInnerPass;
    }
    SolutionSimulationStep(screen, state, orientation);
    if (AfterPattern(screen, state) == PassEnd::kNextOuterPass) return PassEnd::kNextOuterPass;
    full_display = true;
  }
}

PassEnd InnerPass(Screen& screen, ProgramState& state) {
  ClearPatternWindow(screen);
  state.work = WorkArrays{};
  ClearDataPanel(screen);
  ShowCrystalPanel(screen, state.crystal);
  if (state.kind_of_work == KindOfWork::kIdentification) return Browse(screen, state, true);

  if (AskYesNo(screen, 14, 19, kChangeCrystal)) {
    EditCrystal(screen, state);
    return PassEnd::kNextInnerPass;
  }
  if (!CellIsPossible(state.crystal)) {
    // A hand-edited last crystal that describes no cell (or no distance) cannot be worked with.
    ShowNotice(screen, kNonPossibleDatas);
    EditCrystal(screen, state);
    return PassEnd::kNextInnerPass;
  }
  SelectWork(screen, state);
  if (state.kind_of_work == KindOfWork::kSimulation) {
    AskSimulationInputs(screen, state);
    SimulationStep(screen, state);
    if (AfterPattern(screen, state) == PassEnd::kNextOuterPass) return PassEnd::kNextOuterPass;
    ClearPatternWindow(screen);
    return PassEnd::kNextInnerPass;
  }
  if (!IdentificationStep(screen, state)) {
    EndIdentification(state);
    return PassEnd::kNextInnerPass;
  }
  state.current_solution = 1;
  return Browse(screen, state, false);
}

}  // namespace

void RunProgram(Screen& screen, ProgramState& state) {
  for (;;) {
    screen.fb.Clear();
    screen.platform.RunCommand(kKeyboardRate);
    ShowFramePicture(screen, state.paths);
    SetPalette(screen);
    if (const auto crystal = ReadLastCrystal(state.paths)) {
      state.crystal = *crystal;
    } else {
      // No usable last crystal: say so, then ask for one at once rather than stop.
      ClearDataPanel(screen);
      ShowNotice(screen, kLastCrystalUnreadable);
      EditCrystal(screen, state);
    }
    while (InnerPass(screen, state) == PassEnd::kNextInnerPass) {
    }
  }
}

}  // namespace backlaue
