// Tests of the simulation on the screen: the drawn pixels, the bell and the maximum index of a
// solution simulation.
#include "ui/simulation_dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/keys.h"
#include "simulation/simulate.h"
#include "support/file_support.h"
#include "support/session_support.h"
#include "ui/frame_picture.h"

using namespace backlaue;

namespace {

// Rows count from 1. Each takes 81 characters in the dump, 80 of text and one separator, so row 14
// starts at 13 * 81 = 1053. Within the returned text columns count from 0.
std::string Row(const std::string& text, int r) {
  return text.substr(static_cast<size_t>(r - 1) * 81, 80);
}

// Holds the same crystal, index, plane and rotations as the batch arguments "7,1,5.1,6.2,..." in
// the tests below, and both must be changed together. No two lengths and no two angles are equal,
// so an exchange of axes would move the spots.
ProgramState TriclinicState() {
  ProgramState state;
  state.paths = SourceDataPaths();
  state.crystal.system = CrystalSystem::kTriclinic;
  state.crystal.lattice = BravaisLattice::kPrimitive;
  state.crystal.lengths = {5.1f, 6.2f, 7.3f};
  state.crystal.angles = {95.5f, 101.2f, 83.4f};
  state.crystal.distance = 3.5f;
  state.kind_of_work = KindOfWork::kSimulation;
  state.intensity_mode = IntensityMode::kWithoutIntensities;
  state.simulation.max_index = 9;
  state.simulation.plane = {1, -1, 2};
  state.simulation.rotations = {7.0f, -6.0f, 5.0f};
  return state;
}

// The pixels of the pattern window that are lit.
std::vector<std::pair<int, int>> LitPixels(const Framebuffer& fb) {
  // The scan goes down the rows and from left to right in each, so the list comes out ordered by y
  // and then x, with no pixel twice. The expected lists are brought into this same form before
  // they are compared.
  std::vector<std::pair<int, int>> lit;
  for (int y = kWindowTop; y <= kWindowBottom; ++y)
    for (int x = kWindowLeft; x <= kWindowRight; ++x)
      if (fb.GetPixel(x, y) != 0) lit.emplace_back(x, y);
  return lit;
}

// Draws a pattern through the dialogue's work and takes the expected pixels from the rows of the
// batch command. Comparing the full lists catches a stray pixel in the window as well as a missing
// one.
TEST(RunSimulationWork, DrawsTheSpotsOfTheBatchCommandInWhiteAndRingsTheBell) {
  ProgramState state = TriclinicState();
  HeadlessPlatform platform({}, "printer.pcl");
  Framebuffer fb;
  Screen screen{platform, fb};
  ShowFramePicture(screen, SourceDataPaths());
  RunSimulationWork(screen, state);

  std::ostringstream out, err;
  ASSERT_EQ(RunSimulateCommand({"--crystal", "7,1,5.1,6.2,7.3,95.5,101.2,83.4,3.5", "--max-index",
                                "9", "--plane", "1,-1,2", "--rotations", "7,-6,5"},
                               SourceDataPaths(), out, err),
            0)
      << err.str();
  std::vector<std::pair<int, int>> expected;
  int spot_rows = 0;
  std::istringstream rows(out.str());
  std::string line;
  std::getline(rows, line);  // header
  while (std::getline(rows, line)) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    expected.emplace_back(std::stoi(f[4]), std::stoi(f[5]));
    // Counted before equal pixels are merged, because two spots on one pixel still use two
    // numbers, and the counter is checked against this sum at the end.
    ++spot_rows;
  }
  // Guards against an empty comparison: with no rows and no lit pixels the lists would agree and
  // prove nothing.
  ASSERT_GT(expected.size(), 20u);
  // Sorts by y first, as LitPixels scans. The sort must come before unique, which removes equal
  // neighbours and would leave pixels repeated elsewhere in the list.
  std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(LitPixels(fb), expected);
  for (const auto& [x, y] : expected) EXPECT_EQ(fb.GetPixel(x, y), 15);

  EXPECT_EQ(platform.events(), std::vector<std::string>{"bell"});
  const std::string text = ScreenTextDump(fb);
  // Columns 2 to 54 of these rows must be blank once the pattern stands.
  for (int r = 14; r <= 18; ++r) EXPECT_EQ(Row(text, r).substr(1, 53), std::string(53, ' ')) << r;
  // The normal of the plane 1 -1 2 has to be turned sideways to meet the beam, so a zero here
  // would mean that the rotation set was not handed back to the state.
  EXPECT_NE(state.first_rotation_set[0], 0.0f);
  // Every spot of this small pattern is numbered, from -2146 on.
  EXPECT_EQ(state.work.spot_counter, kFirstSpotNumber + spot_rows);
}

TEST(RunSolutionSimulation, AsksThePossibleMaximumIndexAndSimulatesFromEmptyArrays) {
  ProgramState state = TriclinicState();
  state.kind_of_work = KindOfWork::kIdentification;
  state.work.spot_counter = 100;  // left from an earlier pattern
  // A planted code that does not belong to the new pattern. If the old map were kept, the
  // comparison of the whole window below would find it.
  state.work.spot_map.Set(450, 60, 123456789);
  SolutionOrientation orientation;
  orientation.alpha = 12.0f;
  orientation.beta = -20.0f;
  orientation.phi = 33.0f;
  orientation.omega = 0.7f;
  orientation.axis = {1.0f, 0.2f, -0.3f};
  // The keys first answer 50, an index the batch command refuses as well, then press Esc and
  // answer 7. The result 7 shows that the first answer was not taken and that the question could
  // be answered again.
  HeadlessPlatform platform({"5", "0", kKeyEnter, kKeyEsc, "7", kKeyEnter}, "printer.pcl");
  Framebuffer fb;
  Screen screen{platform, fb};
  ShowFramePicture(screen, SourceDataPaths());
  RunSolutionSimulation(screen, state, orientation);

  EXPECT_EQ(state.simulation.max_index, 7);
  const std::string text = ScreenTextDump(fb);
  EXPECT_EQ(Row(text, 23).substr(34, 19), "Max. sim. index= 7 ");
  EXPECT_EQ(platform.events(), std::vector<std::string>{"bell"});

  // The reference starts from new work arrays. Equal counters and maps below therefore mean that
  // the dialogue dropped the counter 100 and the planted code before it simulated.
  SimulationRequest request;
  request.crystal = state.crystal;
  request.max_index = 7;
  // The values stand in the order alpha, beta, phi, omega, axis and repeat those given to the
  // dialogue above.
  request.orientation = SolutionOrientation{12.0f, -20.0f, 33.0f, 0.7f, {1.0f, 0.2f, -0.3f}};
  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  ASSERT_FALSE(result.spots.empty());
  EXPECT_EQ(state.work.spot_counter, work.spot_counter);
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) {
      ASSERT_EQ(state.work.spot_map.Get(x, y), work.spot_map.Get(x, y)) << x << "," << y;
      // A pixel is white exactly where the map holds a code, which ties the drawing to the map and
      // not just to the list of spots. The check stops at the first difference instead of
      // reporting thousands.
      ASSERT_EQ(fb.GetPixel(x, y), work.spot_map.Get(x, y) != 0 ? 15 : 0) << x << "," << y;
    }
  }
}

// The three keys spell -3 and are used up by the answer, so none is left when the message asks for
// one. The call leaves by RunEnded, and the screen is read after it. No bell may have rung.
TEST(RunSolutionSimulation, ShowsTheRefusalOfAnImpossibleIndex) {
  ProgramState state = TriclinicState();
  HeadlessPlatform platform({"-", "3", kKeyEnter}, "printer.pcl");
  Framebuffer fb;
  Screen screen{platform, fb};
  ShowFramePicture(screen, SourceDataPaths());
  EXPECT_THROW(RunSolutionSimulation(screen, state, SolutionOrientation{}), RunEnded);
  const std::string text = ScreenTextDump(fb);
  EXPECT_EQ(Row(text, 15).substr(18, 20), "Non possible indexes");
  EXPECT_EQ(Row(text, 17).substr(15, 27), "(Press any key to continue)");
  EXPECT_TRUE(platform.events().empty());
}

// Through the whole program: the pattern on the screen at the hard-copy question has exactly the
// pixels of the batch command's rows.
TEST(SimulationSession, DrawsThePixelsOfTheBatchRows) {
  // The keys give the maximum index 9, the plane 1 -1 2 and the rotations 7, -6, 5 in the order of
  // the questions, while the crystal comes from the file. Together they equal the batch arguments
  // below.
  const SessionResult run =
      RunSession("N S i 9<Enter> 1<Enter> -1<Enter> 2<Enter> 7<Enter> -6<Enter> 5<Enter>",
                 {{"XTALULT.ORN", "7,1,5.1,6.2,7.3,95.5,101.2,83.4,3.5\r\n"}});
  // The keys end before the hard-copy question is answered, so the run stops there with status 3
  // and the pattern still on the screen.
  ASSERT_EQ(run.status, 3);
  EXPECT_NE(Row(run.text, 14).find("Hard copy?"), std::string::npos);

  std::ostringstream out, err;
  ASSERT_EQ(RunSimulateCommand({"--crystal", "7,1,5.1,6.2,7.3,95.5,101.2,83.4,3.5", "--max-index",
                                "9", "--plane", "1,-1,2", "--rotations", "7,-6,5"},
                               SourceDataPaths(), out, err),
            0);
  std::vector<std::pair<int, int>> expected;
  std::istringstream rows(out.str());
  std::string line;
  std::getline(rows, line);
  while (std::getline(rows, line)) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    expected.emplace_back(std::stoi(f[4]), std::stoi(f[5]));
  }
  // The same order as LitPixels, and again needed before unique can merge the spots that share a
  // pixel.
  std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  ASSERT_GT(expected.size(), 20u);
  EXPECT_EQ(LitPixels(run.fb), expected);
  for (const auto& [x, y] : expected) EXPECT_EQ(run.fb.GetPixel(x, y), 15);
  // Counts the bells and ignores other events, since a whole session may record more than the
  // dialogue alone.
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "bell"), 1);
}

}  // namespace
