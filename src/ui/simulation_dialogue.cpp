// The simulation on the screen: progress message, the spots as white pixels, the bell.
#include "ui/simulation_dialogue.h"

#include <string>

#include "core/number_form.h"
#include "simulation/simulate.h"
#include "ui/simulation_inputs.h"

namespace backlaue {

namespace {

constexpr ScreenText kSimulating{16, 24, kTextColour, "SIMULATING"};
constexpr ScreenText kSimulatingPositions{16, 18, kTextColour, "SIMULATING POSITIONS"};
constexpr ScreenText kMaxSimIndex{23, 35, kTextColour, "Max. sim. index="};
constexpr int kSpotColour = 15;

// Simulates with the state's crystal, maximum index and intensity mode, and draws the spots.
void SimulateAndDraw(Screen& screen, ProgramState& state, SimulationRequest request) {
  ClearMessageArea(screen);
  ClearPatternWindow(screen);
  const bool with_intensities = state.intensity_mode == IntensityMode::kWithIntensities;
  Write(screen, with_intensities ? kSimulatingPositions : kSimulating);

  // The request came by value, so filling it here leaves the caller's copy unchanged. The callers
  // set only the orientation.
  request.crystal = state.crystal;
  request.max_index = state.simulation.max_index;
  // These are pointers into the state, not copies, so the state must outlive the request. Without
  // intensities they are left as the request's defaults.
  if (with_intensities) {
    request.material = &state.material;
    request.spectrum = &state.spectrum;
  }
  const SimulationResult result = SimulatePattern(request, state.work, state.levels.max_intensity);
  // Only a simulation from a plane updates the stored rotation set; one from a solution's
  // orientation leaves the earlier value in place.
  if (std::holds_alternative<PlaneOrientation>(request.orientation)) {
    state.first_rotation_set = result.first_rotation_set;
  }
  for (const SimulatedSpot& spot : result.spots) screen.fb.SetPixel(spot.px, spot.py, kSpotColour);

  ClearMessageArea(screen);
  // SoundBell presents the framebuffer before it rings, which brings the finished spots to the
  // screen.
  SoundBell(screen);
}

}  // namespace

// Takes plane, rotations and maximum index from state.simulation, so AskSimulationInputs must have
// filled them before. Unlike RunSolutionSimulation, it passes state.work on as it stands.
void RunSimulationWork(Screen& screen, ProgramState& state) {
  SimulationRequest request;
  request.orientation = PlaneOrientation{state.simulation.plane, state.simulation.rotations};
  SimulateAndDraw(screen, state, request);
}

void RunSolutionSimulation(Screen& screen, ProgramState& state,
                           const SolutionOrientation& orientation) {
  // Stored in the state because SimulateAndDraw reads the maximum index from there, not from an
  // argument.
  state.simulation.max_index = AskMaximumSimulationIndex(screen);
  WriteLabelled(screen, kMaxSimIndex, state.simulation.max_index);
  state.work = WorkArrays{};
  SimulationRequest request;
  request.orientation = orientation;
  SimulateAndDraw(screen, state, request);
}

}  // namespace backlaue
