// The twelve grey levels, the grey-level redraw of the pattern and the levels dialogue.
#include "simulation/levels.h"

#include <gtest/gtest.h>

#include <string>

#include "simulation/work_arrays.h"
#include "support/materials_test_support.h"
#include "ui/levels_dialogue.h"

using namespace backlaue;

namespace {

// The colour rules of the levels, case by case; the ladder uses detection 0 and saturation 110,
// so that the step is 10 and every threshold is a round number.
TEST(Levels, ColourOfAPercentage) {
  // A step is one eleventh of the span from detection to saturation, so a saturation of 110 gives
  // 10. Every threshold is strict: 10 % stays at colour 2 and 10.5 % moves to 4. The colours do
  // not run without gaps; 3 is passed over on the way from 2 to 4, as 10 is between 9 and 11.
  struct Case {
    float detection, saturation, percent;
    int colour;
    const char* why;
  };
  const Case cases[] = {
      {0, 100, 100, 14, "the strongest spot is not above a saturation of 100"},
      {0, 90, 100, 15, "above the saturation"},
      {30, 30, 31, 15, "detection equal to saturation: every spot above it is white"},
      {30, 30, 30, 0, "not above the detection level"},
      {0, 100, 50, 8, "50 > 5 steps (45.45) and not > 6 steps (54.54)"},
      {0, 100, 5, 2, "above detection, not above one step"},
      {0, 100, 0, 0, "an empty pixel stays black"},
      {-1, 100, 0, 2, "a negative detection level draws empty pixels too"},
      {0, 110, 5, 2, "ladder"},
      {0, 110, 10, 2, "ladder: exactly one step is not above it"},
      {0, 110, 10.5f, 4, "ladder"},
      {0, 110, 25, 5, "ladder"},
      {0, 110, 35, 6, "ladder"},
      {0, 110, 45, 7, "ladder"},
      {0, 110, 55, 8, "ladder"},
      {0, 110, 65, 9, "ladder"},
      {0, 110, 75, 11, "ladder: palette 10 is the text colour and is skipped"},
      {0, 110, 85, 12, "ladder"},
      {0, 110, 95, 13, "ladder"},
      {0, 110, 105, 14, "ladder"},
      {0, 110, 110, 14, "ladder: exactly the saturation is not above it"},
      {0, 110, 110.5f, 15, "ladder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelColour(c.percent, c.detection, c.saturation), c.colour)
        << c.why << ": detection " << c.detection << ", saturation " << c.saturation << ", p "
        << c.percent;
  }
}

TEST(Levels, PercentOfTheMaximumIsZeroWhenTheMaximumIsZero) {
  EXPECT_FLOAT_EQ(IntensityPercent(5.0f, 10.0f), 50.0f);
  EXPECT_FLOAT_EQ(IntensityPercent(10.0f, 10.0f), 100.0f);
  // A maximum of 0 has to give a plain 0; the bare division would yield infinity for 3 / 0 and NaN
  // for 0 / 0.
  EXPECT_EQ(IntensityPercent(3.0f, 0.0f), 0.0f);
  EXPECT_EQ(IntensityPercent(0.0f, 0.0f), 0.0f);
}

// The strongest spot is at exactly 100 %, whatever the maximum, so that a saturation of 100
// draws it in 14 and not in 15. (Single-precision intensity * 100 / maximum misses 100 for about
// one maximum in eight, 1.28288507 among them.)
TEST(Levels, StrongestSpotIsExactlyOneHundredPercent) {
  int checked = 0;
  // Growing by 0.07 % a turn takes about 19,700 maxima from 1 to a million. The comparison is
  // exact because a result one rounding step above 100 would already exceed the saturation of 100
  // and turn the colour from 14 to 15.
  for (float maximum = 1.0f; maximum < 1e6f; maximum *= 1.0007f, ++checked) {
    ASSERT_EQ(IntensityPercent(maximum, maximum), 100.0f) << "maximum " << maximum;
    ASSERT_EQ(LevelColour(IntensityPercent(maximum, maximum), 0.0f, 100.0f), 14)
        << "maximum " << maximum;
  }
  // Fails if a change to the loop leaves too few maxima to sample the rounding.
  EXPECT_GT(checked, 10000);
}

// The number is also the key under which the intensity is stored, and it may be negative, as -5 is
// below.
struct PlacedSpot {
  int x, y;
  int16_t number;
  float intensity;
};

// Spots 1, 2, -5 and 3 with intensities 100, 50, 5 and 0.
const PlacedSpot kSpots[] = {
    {450, 60, 1, 100.0f}, {500, 150, 2, 50.0f}, {630, 300, -5, 5.0f}, {540, 221, 3, 0.0f}};

// A spot goes into two arrays: its code at the pixel in the map, and its intensity under its
// number. The redraw has to get from the pixel to the number and from there to the intensity.
WorkArrays SpotWork() {
  WorkArrays work;
  for (const PlacedSpot& s : kSpots) {
    work.spot_map.Set(s.x, s.y, static_cast<int32_t>(SpotCode(s.number, 1, 2, 3)));
    work.intensities.Set(s.number, s.intensity);
  }
  return work;
}

TEST(Levels, RedrawClearsTheWindowAndDrawsEachSpotInItsGrey) {
  struct Case {
    const char* name;
    // Maximum intensity, detection and saturation, in this order. With a maximum of 100 the
    // intensities of kSpots are their own percentages.
    PatternLevels levels;
    std::array<int, 4> spot_colours;  // in the order of kSpots
    // Drawn by the same rule as a spot of 0 %, so it matches the last spot in all these cases.
    int empty_colour;                 // a pixel without a spot
  };
  const Case cases[] = {
      {"detection 0, saturation 100", {100.0f, 0.0f, 100.0f}, {14, 8, 2, 0}, 0},
      {"saturation 90: 50 > 6 steps of 8.18", {100.0f, 0.0f, 90.0f}, {15, 9, 2, 0}, 0},
      {"detection 10: 50 > 10 + 4 steps of 8.18", {100.0f, 10.0f, 100.0f}, {14, 7, 0, 0}, 0},
      {"maximum 0: every percentage 0", {0.0f, 0.0f, 100.0f}, {0, 0, 0, 0}, 0},
      {"negative detection", {100.0f, -1.0f, 100.0f}, {14, 8, 2, 2}, 2},
  };
  const WorkArrays work = SpotWork();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer fb;
    // Spots 1 and -5 sit on the two opposite corners of this area, so a redraw that stops one
    // pixel short fails on their colours.
    fb.Fill(450, 60, 630, 300, 15);  // the white pixels of the simulation
    fb.SetPixel(449, 59, 15);        // the frame
    DrawPatternLevels(fb, work, c.levels);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(fb.GetPixel(kSpots[i].x, kSpots[i].y), c.spot_colours[i]) << "spot " << i;
    // These pixels were filled white and carry no spot, so they show whether the window was
    // cleared.
    EXPECT_EQ(fb.GetPixel(451, 60), c.empty_colour);
    EXPECT_EQ(fb.GetPixel(600, 299), c.empty_colour);
    EXPECT_EQ(fb.GetPixel(449, 59), 15);
  }
}

// The old detection of 5 and saturation of 50 are there to be overwritten: a test that finds 0
// afterwards knows that the dialogue reset them.
ProgramState LevelsState() {
  ProgramState state;
  state.work = SpotWork();
  state.levels = {100.0f, 5.0f, 50.0f};  // left from an earlier pattern
  return state;
}

// Paints the spots white before the dialogue starts, whatever their intensity. A redraw gives them
// greys instead, so a pixel that is still 15 can tell whether one took place.
std::function<void(Screen&, ProgramState&)> WithWhiteSpots() {
  return [](Screen& screen, ProgramState& state) {
    for (const PlacedSpot& s : kSpots) screen.fb.SetPixel(s.x, s.y, 15);
    RunLevelsDialogue(screen, state);
  };
}

TEST(LevelsDialogue, ContinueAtOnceKeepsTheWhitePixelsAndLevelsZero) {
  ProgramState state = LevelsState();
  const DialogueRun run = RunDialogue("c", state, WithWhiteSpots());
  EXPECT_TRUE(run.returned);
  EXPECT_EQ(state.levels.detection, 0.0f);
  EXPECT_EQ(state.levels.saturation, 0.0f);
  EXPECT_EQ(run.At(14, 11, 35), "Fix detection and saturation levels");
  // One hexadecimal digit per cell: the initial, which is the key of the item, in colour 15 and
  // the rest in the text colour 10.
  EXPECT_EQ(run.ColoursAt(14, 11, 3), "faa");
  EXPECT_EQ(run.At(15, 14, 28), "Continue with present levels");
  EXPECT_EQ(run.ColoursAt(15, 14, 2), "fa");
  EXPECT_EQ(run.At(16, 17, 21), "Detection level.- 0 %");
  EXPECT_EQ(run.At(17, 17, 22), "Saturation level.- 0 %");
  // The spot of intensity 0 is the telling one: a redraw with both levels at 0 would leave the
  // others white but turn it black.
  for (const PlacedSpot& s : kSpots) EXPECT_EQ(run.fb.GetPixel(s.x, s.y), 15);
}

TEST(LevelsDialogue, ImpossibleLevelsAreAskedAgainWithoutAWord) {
  struct Case {
    const char* name;
    const char* keys;
  };
  // In the last two cases the detection level of 10 is valid by itself and the saturation is what
  // fails; the dialogue then returns to the detection prompt, not to the saturation prompt.
  const Case refusals[] = {
      {"detection above 100", "f 100.5<Enter>"},
      {"saturation below detection", "f 10<Enter> 5<Enter>"},
      {"saturation above 100", "f 10<Enter> 101<Enter>"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    ProgramState state = LevelsState();
    const DialogueRun run = RunDialogue(c.keys, state, WithWhiteSpots());
    // The keys ran out while the dialogue was still waiting for input.
    EXPECT_EQ(run.status, 3);
    // The first prompt again, nothing typed, nothing else in the message area.
    EXPECT_EQ(run.Row(14).substr(1, 53),
              std::string(7, ' ') + "In % respect to the maximum intensity" + std::string(9, ' '));
    EXPECT_EQ(run.Row(15).substr(1, 53), std::string(53, ' '));
    EXPECT_EQ(run.Row(16).substr(1, 53),
              std::string(16, ' ') + "Detection level? " + std::string(20, ' '));
    EXPECT_EQ(run.Row(17).substr(1, 53), std::string(53, ' '));
    EXPECT_EQ(run.Row(18).substr(1, 53), std::string(53, ' '));
    // Not 10 either: a detection level typed before a refused saturation is not kept in the state.
    EXPECT_EQ(state.levels.detection, 0.0f);
    for (const PlacedSpot& s : kSpots) EXPECT_EQ(run.fb.GetPixel(s.x, s.y), 15);  // not redrawn
  }
}

TEST(LevelsDialogue, AcceptedLevelsRedrawThePatternAndShowInTheMenu) {
  ProgramState state = LevelsState();
  // 100.5 is refused at once, then 10 with 5 is refused as a pair, and 10 with 100 is accepted,
  // all without pressing f again.
  const DialogueRun run = RunDialogue("f 100.5<Enter> 10<Enter> 5<Enter> 10<Enter> 100<Enter>",
                                      state, WithWhiteSpots());
  EXPECT_EQ(run.status, 3);  // waiting at the menu again
  EXPECT_EQ(state.levels.detection, 10.0f);
  EXPECT_EQ(state.levels.saturation, 100.0f);
  EXPECT_EQ(run.At(16, 17, 22), "Detection level.- 10 %");
  EXPECT_EQ(run.At(17, 17, 24), "Saturation level.- 100 %");
  EXPECT_EQ(run.fb.GetPixel(450, 60), 14);
  // The step is 90 / 11 = 8.18, so 50 lies above 10 + 4 steps (42.7) and below 10 + 5 steps
  // (50.9).
  EXPECT_EQ(run.fb.GetPixel(500, 150), 7);
  EXPECT_EQ(run.fb.GetPixel(630, 300), 0);  // 5 % is below the detection level

  // Capital letters work as well, and 100 % is above a saturation of 90, hence 15.
  ProgramState again = LevelsState();
  const DialogueRun second = RunDialogue("F 0<Enter> 90<Enter> C", again, WithWhiteSpots());
  EXPECT_TRUE(second.returned);
  EXPECT_EQ(second.fb.GetPixel(450, 60), 15);
  EXPECT_EQ(again.levels.saturation, 90.0f);
}

TEST(LevelsDialogue, EscAtTheMenuEndsTheProgram) {
  ProgramState state = LevelsState();
  // The x belongs to neither item and leaves the menu waiting; Esc then ends the run with status
  // 0, without a return from the dialogue.
  const DialogueRun run = RunDialogue("x <Esc>", state, WithWhiteSpots());
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.status, 0);
}

}  // namespace
