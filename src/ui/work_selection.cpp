// The choice of work and intensity mode.
#include "ui/work_selection.h"

#include <array>
#include <string>

#include "ui/work_steps.h"

namespace backlaue {

namespace {

// Two menus are shown in turn, and each answer goes into the shared ProgramState as soon as its
// key is read. The mode just stored then decides whether the material step follows.
constexpr ScreenText kWorkQuestion{14, 11, kTextColour, "What kind of work are you going to do?"};
constexpr std::array<ScreenText, 4> kWorkItems{
    {{16, 18, kHotColour, "S"},
     {16, 19, kTextColour, "imulation of a pattern"},
     {17, 14, kHotColour, "I"},
     {17, 15, kTextColour, "dentification of an orientation"}}};
// Both modes start with W, so the second is picked by its i: the pieces at 19, 20 and 21 join into
// one word with only the middle one in the hot colour.
constexpr std::array<ScreenText, 5> kModeItems{{{15, 20, kHotColour, "W"},
                                                {15, 21, kTextColour, "ith intensities"},
                                                {16, 19, kTextColour, "W"},
                                                {16, 20, kHotColour, "i"},
                                                {16, 21, kTextColour, "thout intensities"}}};

}  // namespace

void SelectWork(Screen& screen, ProgramState& state) {
  ClearMessageArea(screen);
  Write(screen, kWorkQuestion);
  ShowTexts(screen, kWorkItems);
  // Any result other than 'S' counts as identification.
  state.kind_of_work =
      MenuKey(screen, "SI") == 'S' ? KindOfWork::kSimulation : KindOfWork::kIdentification;
  ShowMenu(screen, kModeItems);
  state.intensity_mode = MenuKey(screen, "WI") == 'W' ? IntensityMode::kWithIntensities
                                                      : IntensityMode::kWithoutIntensities;
  if (state.intensity_mode == IntensityMode::kWithIntensities) ChooseMaterialStep(screen, state);
}

}  // namespace backlaue
