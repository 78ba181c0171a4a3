// The steps of the main loop that other subsystems carry out.
#include "ui/work_steps.h"

#include "ui/browser.h"
#include "ui/hard_copy_dialogue.h"
#include "ui/identification_dialogue.h"
#include "ui/levels_dialogue.h"
#include "ui/material_dialogue.h"
#include "ui/model_view.h"
#include "ui/simulation_dialogue.h"

namespace backlaue {

// Thin steps that pass the caller's screen and state on to the dialogues, so that callers need
// none of the dialogue headers. The dialogues share one ProgramState, whose intensity mode decides
// whether the levels dialogue follows a simulation.
void ChooseMaterialStep(Screen& screen, ProgramState& state) { ChooseMaterial(screen, state); }

void SimulationStep(Screen& screen, ProgramState& state) {
  RunSimulationWork(screen, state);
  if (state.intensity_mode == IntensityMode::kWithIntensities) RunLevelsDialogue(screen, state);
}

bool IdentificationStep(Screen& screen, ProgramState& state) {
  // The search gets nothing from this call but the shared screen and state, so the inputs must be
  // asked first.
  AskIdentificationInputs(screen, state);
  return RunSearchAndReport(screen, state);
}

bool BrowseStep(Screen& screen, ProgramState& state, bool full_display,
                SolutionOrientation& orientation) {
  // Every exit other than kSeeSimulation becomes false.
  return BrowseSolutions(screen, state, full_display, orientation) == BrowserExit::kSeeSimulation;
}

void SolutionSimulationStep(Screen& screen, ProgramState& state,
                            const SolutionOrientation& orientation) {
  RunSolutionSimulation(screen, state, orientation);
  if (state.intensity_mode == IntensityMode::kWithIntensities) RunLevelsDialogue(screen, state);
}

void HardCopyStep(Screen& screen, ProgramState& state) {
  AskHardCopy(screen, state);
  AskPrintIndexes(screen, state);
}

void ModelViewStep(Screen& screen, ProgramState& state) { RunModelView(screen, state); }

}  // namespace backlaue
