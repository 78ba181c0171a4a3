// The inputs of a simulation: the maximum index, the plane facing the beam and the rotations.
#include "ui/simulation_inputs.h"

#include <array>
#include <string>

#include "core/number_form.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

constexpr std::string_view kMaxIndexPrompt = "Maximum Miller index for simulation? ";
constexpr ScreenText kPlaneTitle{14, 20, kTextColour, "PLANE TO SIMULATE:"};
constexpr ScreenText kRotationsTitle{14, 8, kTextColour,
                                     "ROTATIONS FROM THE CHOSEN PLANE (degrees)"};
constexpr int kEchoColumn = 35;
// The reflection loops take indices from -N to N; beyond 49 the spot codes cannot hold them.
constexpr int kLargestSimulationIndex = 49;

// Callers also pass int16_t values; a float holds each of them exactly, so the echoed index is the
// one typed.
void Echo(Screen& screen, int row, std::string_view label, float value) {
  Write(screen, row, kEchoColumn, kTextColour, std::string(label) + NumberForm(value));
}

}  // namespace

// A blank line comes back from InputInteger as 0 and is refused like any other number out of
// range: 49 is taken, while 0, 50 and -3 bring the notice and the question again.
int16_t AskMaximumSimulationIndex(Screen& screen) {
  for (;;) {
    ClearMessageArea(screen);
    const int16_t n = InputInteger(screen, 15, 9, kMaxIndexPrompt);
    if (n >= 1 && n <= kLargestSimulationIndex) return n;
    ShowNotice(screen, kNonPossibleIndexes);
  }
}

// Fills state.simulation step by step and returns once all of it is set. The stored solutions are
// dropped first, so SetOrientation, which dereferences them, must not run until there are new
// ones.
void AskSimulationInputs(Screen& screen, ProgramState& state) {
  state.solutions.reset();
  SimulationInputs& inputs = state.simulation;
  inputs.max_index = AskMaximumSimulationIndex(screen);
  Echo(screen, 20, "Maximum Index=", inputs.max_index);

  const bool hexagonal = state.crystal.system == CrystalSystem::kHexagonal;
  // Each pass clears only the message area, so the echoes in the data panel stay visible while the
  // next questions are asked. A refused plane is asked again from h, and its new echoes go to the
  // same rows.
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, kPlaneTitle);
    inputs.plane[0] = InputInteger(screen, 15, 23, "Index h=");
    Echo(screen, 21, "Index h=", inputs.plane[0]);
    inputs.plane[1] = InputInteger(screen, 16, 23, "Index k=");
    Echo(screen, 22, "Index k=", inputs.plane[1]);
    if (hexagonal) {
      // The sum can leave the int16_t range: h = k = 32767 gives t = -65534, which a float still
      // holds exactly.
      const float t = -static_cast<float>(inputs.plane[0]) - static_cast<float>(inputs.plane[1]);
      Write(screen, 17, 23, kTextColour, "Index t=" + NumberForm(t));
      Echo(screen, 23, "Index t=", t);
      // One row lower than in the other systems, because t takes row 17 here and row 23 in the
      // panel. The echo on row 24 is the last before the rotations, which begin on row 25.
      inputs.plane[2] = InputInteger(screen, 18, 23, "Index l=");
      Echo(screen, 24, "Index l=", inputs.plane[2]);
    } else {
      inputs.plane[2] = InputInteger(screen, 17, 23, "Index l=");
      Echo(screen, 23, "Index l=", inputs.plane[2]);
    }
    // One index other than zero is enough: 1 0 0 and 0 0 -1 pass, and only 0 0 0 is refused.
    if (inputs.plane[0] != 0 || inputs.plane[1] != 0 || inputs.plane[2] != 0) break;
    ShowNotice(screen, kNonPossibleIndexes);
  }

  ClearMessageArea(screen);
  Write(screen, kRotationsTitle);
  static constexpr std::array<std::string_view, 3> kPrompts{
      "Rotation alpha=", "Rotation beta=", "Rotation gamma="};
  static constexpr std::array<std::string_view, 3> kEchoes{
      "Rot. alpha=", "Rot. beta=", "Rot. gamma="};
  // Prompt and echo rows advance together: alpha uses rows 15 and 25, beta 16 and 26, gamma 17 and
  // 27. A blank answer means a rotation of 0, and no range of angles is imposed here.
  for (size_t i = 0; i < 3; ++i) {
    inputs.rotations[i] =
        static_cast<float>(InputReal(screen, 15 + static_cast<int>(i), 19, kPrompts[i]));
    Echo(screen, 25 + static_cast<int>(i), kEchoes[i], inputs.rotations[i]);
  }
}

}  // namespace backlaue
