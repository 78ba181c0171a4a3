// The identification on the screen: settings and spots, then the search and its result.
#include "ui/identification_dialogue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "core/number_form.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "ui/notices.h"

namespace backlaue {

namespace {

constexpr std::string_view kMaxIndexPrompt = "Maximum Miller index to test? ";
constexpr ScreenText kMaxIndexAt{15, 11, kTextColour, kMaxIndexPrompt};
constexpr ScreenText kAngularAt{15, 11, kTextColour, "Maximum angular tolerance? "};
constexpr ScreenText kIndexTolAt{15, 12, kTextColour, "Maximum index tolerance? "};
constexpr ScreenText kFirstSpot{14, 14, kTextColour, "FIRST FUNDAMENTAL SPOT IN cm."};
constexpr ScreenText kSecondSpot{14, 14, kTextColour, "SECOND FUNDAMENTAL SPOT IN cm."};
constexpr ScreenText kFurtherSpot{14, 22, kTextColour, "SPOT IN cm."};  // after the number
constexpr ScreenText kCoordinateX{16, 19, kTextColour, "Coordinate X="};
constexpr ScreenText kCoordinateY{17, 19, kTextColour, "Coordinate Y="};
constexpr ScreenText kTesting{16, 20, kTextColour, "TESTING SOLUTIONS"};
// While a long search runs: the share of first planes done, after the label, and how to stop.
constexpr ScreenText kShareDone{17, 17, kTextColour, "First planes done: "};
constexpr ScreenText kEscStops{18, 19, kTextColour, "(Esc stops the search)"};
constexpr ScreenText kThereIs{14, 19, kTextColour, "There is"};
constexpr ScreenText kThereAre{14, 18, kTextColour, "There are"};
constexpr std::string_view kSolution = "solution";
constexpr std::string_view kSolutions = "solutions";
constexpr ScreenText kPressAnyKeyNone{15, 17, kTextColour, "Press any key to continue"};
constexpr ScreenText kSeeThem{16, 7, kTextColour, "Do you want to see the spots identification?"};
constexpr int kYesRow = 17, kNoRow = 18;
constexpr ScreenText kMoreThan1000{15, 12, kTextColour, "There are more than 1000 solutions"};
constexpr ScreenText kPressAnyKeyFull{17, 17, kTextColour, "Press any key to continue"};

int16_t AskMaximumTestIndex(Screen& screen) {
  for (;;) {
    ClearMessageArea(screen);
    const int16_t n = InputInteger(screen, kMaxIndexAt.row, kMaxIndexAt.column, kMaxIndexAt.text);
    if (n <= kLargestCodedIndex) return n;  // the largest index a code holds
    ShowNotice(screen, kNonPossibleIndexes);
  }
}

float AskReal(Screen& screen, const ScreenText& prompt) {
  ClearMessageArea(screen);
  return static_cast<float>(InputReal(screen, prompt.row, prompt.column, prompt.text));
}

// The two coordinates of spot i under its heading, and its normal. Coordinates so far off the
// film that the ray overflows single precision have no normal; they are refused and asked again.
void AskSpot(Screen& screen, const ScreenText& heading, const std::string& number,
             MeasuredSpots& spots, size_t i, float distance, bool may_end) {
  for (;;) {
    ClearMessageArea(screen);
    Write(screen, heading.row, heading.column, heading.colour, number + std::string(heading.text));
    float& x = spots.x[i];
    float& y = spots.y[i];
    x = static_cast<float>(
        InputReal(screen, kCoordinateX.row, kCoordinateX.column, kCoordinateX.text));
    y = static_cast<float>(
        InputReal(screen, kCoordinateY.row, kCoordinateY.column, kCoordinateY.text));
    if (may_end && x == 0.0f && y == 0.0f) return;  // kept as the end of the list
    const math::Vec3f n = SpotToNormal(x, y, distance);
    if (std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) {
      spots.normal[i] = n;
      return;
    }
    ShowNotice(screen, kNonPossibleDatas);
  }
}

// How often a running search shows its progress and looks for Esc.
constexpr std::chrono::milliseconds kProgressEvery{100};

// "  7%", " 37%", "100%".
std::string PercentText(double share) {
  const int percent = static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
  std::string text = std::to_string(percent) + "%";
  return std::string(4 - std::min<size_t>(4, text.size()), ' ') + text;
}

// Searches with "TESTING SOLUTIONS" on the screen; a search that takes a while shows the share of
// its first planes done and stops at Esc (then nullopt). The window is drawn again at each report.
std::optional<SolutionTable> SearchOnScreen(Screen& screen, const ProgramState& state) {
  ClearMessageArea(screen);
  Write(screen, kTesting);
  screen.platform.Present(screen.fb);  // shown while the search runs
  SearchOptions options;
  options.threads = state.search.threads;
  options.progress_interval = kProgressEvery;
  options.progress = [&screen](double share) {
    Write(screen, kEscStops);
    Write(screen, kShareDone.row, kShareDone.column, kShareDone.colour,
          std::string(kShareDone.text) + PercentText(share));
    screen.platform.Present(screen.fb);
    return !EscapeTyped(screen);
  };
  SearchRun run = RunSearch(state.crystal, state.search, state.spots, options);
  if (run.end != SearchEnd::kFinished) return std::nullopt;
  return std::move(run.table);
}

}  // namespace

void EndIdentification(ProgramState& state) {
  state.kind_of_work = KindOfWork::kSimulation;
  state.solutions.reset();
}

void AskIdentificationInputs(Screen& screen, ProgramState& state) {
  state.solutions = SolutionTable{};
  SearchSettings& settings = state.search;
  settings.max_test_index = AskMaximumTestIndex(screen);
  WriteLabelled(screen, kMaxIndexEcho, settings.max_test_index);
  settings.angular_tolerance = AskReal(screen, kAngularAt);
  // No pair lies within 0 degrees; beyond 90 the tolerance means nothing more.
  while (!(settings.angular_tolerance > 0.0f && settings.angular_tolerance <= 90.0f)) {
    ShowNotice(screen, kNonPossibleDatas);
    settings.angular_tolerance = AskReal(screen, kAngularAt);
  }
  WriteLabelled(screen, kAngularEcho, settings.angular_tolerance);
  settings.index_tolerance = AskReal(screen, kIndexTolAt);
  WriteLabelled(screen, kIndexTolEcho, settings.index_tolerance);

  MeasuredSpots& spots = state.spots;
  spots = MeasuredSpots{};
  const float distance = state.crystal.distance;
  for (const ScreenText* heading : {&kFirstSpot, &kSecondSpot}) {
    AskSpot(screen, *heading, "", spots, static_cast<size_t>(spots.count), distance, false);
    ++spots.count;
  }
  while (spots.count < kMaxSpots) {
    const size_t i = static_cast<size_t>(spots.count);
    AskSpot(screen, kFurtherSpot, NumberForm(spots.count + 1), spots, i, distance, true);
    if (spots.x[i] == 0.0f && spots.y[i] == 0.0f) break;
    ++spots.count;
  }
}

bool RunSearchAndReport(Screen& screen, ProgramState& state) {
  // A search stopped by Esc goes back to the identification inputs.
  std::optional<SolutionTable> found = SearchOnScreen(screen, state);
  while (!found) {
    AskIdentificationInputs(screen, state);
    found = SearchOnScreen(screen, state);
  }
  state.solutions = std::move(*found);
  const SolutionTable& table = *state.solutions;

  if (table.overflowed) {
    ShowNotice(screen, std::span<const ScreenText>(&kMoreThan1000, 1), kPressAnyKeyFull);
    EndIdentification(state);
    return false;
  }
  ClearMessageArea(screen);
  const int count = static_cast<int>(table.solutions.size());
  const ScreenText& lead = count == 1 ? kThereIs : kThereAre;
  Write(screen, lead.row, lead.column, lead.colour,
        std::string(lead.text) + NumberForm(static_cast<float>(count)) +
            std::string(count == 1 ? kSolution : kSolutions));
  if (count == 0) {
    Write(screen, kPressAnyKeyNone);
    WaitAnyKey(screen);
    EndIdentification(state);
    return false;
  }
  Write(screen, kSeeThem);
  if (!YesNoAt(screen, kYesRow, kNoRow)) {
    EndIdentification(state);
    return false;
  }
  state.current_solution = 1;
  return true;
}

}  // namespace backlaue
