// The levels menu, the levels dialogue with its silent refusals, and the grey-level redraw.
#include "ui/levels_dialogue.h"

#include <array>
#include <string>

#include "core/number_form.h"
#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "simulation/levels.h"

namespace backlaue {

namespace {

// Each hot letter is a separate text one column left of the rest of its word, so that only the
// letter takes the hot colour. The letters must agree with the keys "FC" that RunLevelsDialogue
// accepts.
constexpr std::array<ScreenText, 4> kMenu{
    {{14, 11, kHotColour, "F"},
     {14, 12, kTextColour, "ix detection and saturation levels"},
     {15, 14, kHotColour, "C"},
     {15, 15, kTextColour, "ontinue with present levels"}}};
constexpr ScreenText kDetectionShown{16, 17, kTextColour, "Detection level.-"};
constexpr ScreenText kSaturationShown{17, 17, kTextColour, "Saturation level.-"};
constexpr std::string_view kPercent = "%";
constexpr ScreenText kLevelsTitle{14, 9, kTextColour, "In % respect to the maximum intensity"};
constexpr ScreenText kDetectionPrompt{16, 18, kTextColour, "Detection level? "};
constexpr ScreenText kSaturationPrompt{17, 18, kTextColour, "Saturation level? "};
constexpr float kLargestLevel = 100.0f;

void ShowLevelsMenu(Screen& screen, const PatternLevels& levels) {
  ShowMenu(screen, kMenu);
  Write(screen, kDetectionShown.row, kDetectionShown.column, kDetectionShown.colour,
        std::string(kDetectionShown.text) + NumberForm(levels.detection) + std::string(kPercent));
  Write(screen, kSaturationShown.row, kSaturationShown.column, kSaturationShown.colour,
        std::string(kSaturationShown.text) + NumberForm(levels.saturation) + std::string(kPercent));
}

float InputLevel(Screen& screen, const ScreenText& prompt) {
  return static_cast<float>(InputReal(screen, prompt.row, prompt.column, prompt.text));
}

// Asks both levels until they are possible; a refused pair is asked again from the first prompt
// without a word.
void AskLevels(Screen& screen, PatternLevels& levels) {
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, kLevelsTitle);
    const float detection = InputLevel(screen, kDetectionPrompt);
    // Refused before the saturation prompt appears; exactly 100 passes.
    if (detection > kLargestLevel) continue;
    const float saturation = InputLevel(screen, kSaturationPrompt);
    // Equal levels are accepted: 30 and 30 pass, while 30 and 20 send the user back to the
    // detection prompt.
    if (saturation > kLargestLevel || saturation < detection) continue;
    // Stored only once both have passed, so a refused entry leaves the present levels as they
    // were.
    levels.detection = detection;
    levels.saturation = saturation;
    return;
  }
}

}  // namespace

void DrawPatternLevels(Framebuffer& fb, const WorkArrays& work, const PatternLevels& levels) {
  // The loop below sets only pixels with a colour other than 0, so without this fill the greys of
  // the previous levels would stay wherever a spot now falls below detection.
  fb.Fill(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, 0);
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      // The map cell gives the spot number, the number its intensity, and the intensity its
      // percentage of the pattern's maximum, which is the scale the two levels are given in.
      const int32_t n = SpotNumberOf(work.spot_map.Get(x, y));
      const float percent = IntensityPercent(work.intensities.Get(n), levels.max_intensity);
      const int colour = LevelColour(percent, levels.detection, levels.saturation);
      if (colour != 0) fb.SetPixel(x, y, colour);
    }
  }
}

void RunLevelsDialogue(Screen& screen, ProgramState& state) {
  // Levels fixed for an earlier pattern are dropped here, so the first menu shows both as 0.
  state.levels.detection = 0.0f;
  state.levels.saturation = 0.0f;
  for (;;) {
    ShowLevelsMenu(screen, state.levels);
    // C leaves without redrawing: the window keeps the pattern as last drawn, either on entry or
    // after the latest F.
    if (MenuKey(screen, "FC") == 'C') return;
    AskLevels(screen, state.levels);
    DrawPatternLevels(screen.fb, state.work, state.levels);
  }
}

}  // namespace backlaue
