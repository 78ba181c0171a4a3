// The setting angles: the rotations that turn a chosen plane of the current solution onto the beam.
#include "ui/set_orientation.h"

#include <cmath>
#include <string>

#include "core/number_form.h"
#include "geometry/geometry.h"
#include "solutions/alternative_rotations.h"
#include "solutions/solution_orientation.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

constexpr ScreenText kPlaneToSet{14, 22, kTextColour, "Plane to set:"};
constexpr ScreenText kIndexH{15, 23, kTextColour, "Index h="};
constexpr ScreenText kIndexK{16, 23, kTextColour, "Index k="};
constexpr ScreenText kIndexT{17, 23, kTextColour, "Index t="};  // hexagonal, shown only
constexpr ScreenText kIndexL{17, 23, kTextColour, "Index l="};
constexpr ScreenText kIndexLHexagonal{18, 23, kTextColour, "Index l="};
constexpr ScreenText kRotateInOrder{14, 14, kTextColour, "Rotate in this order (degrees):"};
constexpr int kFirstPairRow = 15;
constexpr int kFirstLabelColumn = 9, kSecondLabelColumn = 30, kOrColumn = 51;
constexpr std::string_view kAlpha = "Alpha=", kBeta = "Beta=", kGamma = "Gamma=", kOr = "or";

// InputReal refuses magnitudes above 3.402823E+38, so the cast to float stays finite. A blank line
// gives 0, and fractions are accepted as indices.
float AskIndex(Screen& screen, const ScreenText& prompt) {
  return static_cast<float>(InputReal(screen, prompt.row, prompt.column, prompt.text));
}

// Writes one row of the result table. Fixed columns keep the rows aligned whatever the length of
// the numbers, and "or" is written only when another pair stands below.
void WritePair(Screen& screen, int row, std::string_view first, float first_value,
               std::string_view second, float second_value, bool more_follow) {
  Write(screen, row, kFirstLabelColumn, kTextColour, std::string(first) + NumberForm(first_value));
  Write(screen, row, kSecondLabelColumn, kTextColour,
        std::string(second) + NumberForm(second_value));
  if (more_follow) Write(screen, row, kOrColumn, kTextColour, kOr);
}

// False as soon as one value is infinite or NaN, the two forms that an overflow in the float
// arithmetic can leave behind.
bool AllFinite(std::initializer_list<float> values) {
  for (const float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

// Needs state.solutions to hold a value and current_solution to be a valid number in it, since
// neither is checked here. The loop ends only with a plane whose normal and rotation angles are
// all finite; the table after it relies on that.
void SetOrientation(Screen& screen, ProgramState& state) {
  // current_solution counts from 1, the container from 0: solution 1 is element 0.
  const Solution& solution =
      state.solutions->solutions[static_cast<size_t>(state.current_solution - 1)];
  const SolutionOrientation orientation = OrientationOfSolution(solution, state.crystal);
  math::Vec3f angles{};
  RotationPairs pairs;
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, kPlaneToSet);
    const float h = AskIndex(screen, kIndexH);
    const float k = AskIndex(screen, kIndexK);
    float l = 0.0f;
    // For h = 1 and k = 2 this is -3. With h and k both 3E+38 each index is finite, but the sum
    // exceeds the float range and t becomes infinite.
    const float t = -(h + k);
    // Two indices whose sum overflows have no third index to show: refused before l is asked.
    const bool t_shown = state.crystal.system != CrystalSystem::kHexagonal || std::isfinite(t);
    // The hexagonal system uses row 17 for t, so its l is asked on row 18; the others ask l on row
    // 17. When t overflowed, neither branch runs and l stays 0.
    if (state.crystal.system == CrystalSystem::kHexagonal && t_shown) {
      WriteLabelled(screen, kIndexT, t);
      l = AskIndex(screen, kIndexLHexagonal);
    } else if (t_shown) {
      l = AskIndex(screen, kIndexL);
    }
    // The plane normal in the laboratory frame: the five turns of the solution.
    math::Vec3f p{h, k, l};
    // The order matters: the indices must become a cartesian vector through the cell lengths and
    // angles before the orientation can turn it.
    p = IndicesToCartesian(state.crystal.lengths, state.crystal.angles, p);
    p = CarryToLaboratory(orientation, p);
    // Exact comparison is enough because a blank line or a typed 0 gives exactly 0. The plane 0 0
    // 0 has no normal, hence no direction to turn onto the beam.
    const bool zero = h == 0.0f && k == 0.0f && l == 0.0f;
    if (t_shown && !zero && AllFinite({p[0], p[1], p[2]})) {
      angles = VectorToAngles(p);
      pairs = AlternativeRotations(angles[0], angles[1]);
      // Indices so large that the vector overflows have no angles to show.
      if (AllFinite({angles[0], angles[1], pairs.beta2, pairs.alpha2, pairs.gamma3, pairs.alpha3,
                     pairs.gamma4, pairs.beta4})) {
        break;
      }
    }
    // Reached by every refusal. After the key, the loop clears the area and asks again from h,
    // keeping none of the earlier indices.
    ShowNotice(screen, kNonPossibleIndexes);
  }

  ClearMessageArea(screen);
  Write(screen, kRotateInOrder);
  // The four rows are alternatives, so the user carries out just one of them, left rotation first.
  // They fill rows 15 to 18, and the last has no "or".
  WritePair(screen, kFirstPairRow, kAlpha, ShownAngle(angles[0]), kBeta, ShownAngle(angles[1]),
            true);
  WritePair(screen, kFirstPairRow + 1, kBeta, pairs.beta2, kAlpha, pairs.alpha2, true);
  WritePair(screen, kFirstPairRow + 2, kGamma, pairs.gamma3, kAlpha, pairs.alpha3, true);
  WritePair(screen, kFirstPairRow + 3, kGamma, pairs.gamma4, kBeta, pairs.beta4, false);
  WaitAnyKey(screen);
}

}  // namespace backlaue
