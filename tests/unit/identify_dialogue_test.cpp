// The identification dialogue, the solution browser and the setting angles on a headless screen.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.h"
#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/key_script.h"
#include "ui/browser.h"
#include "ui/identification_dialogue.h"
#include "ui/index_text.h"

using namespace backlaue;

namespace {

CrystalDefinition Cubic4() {
  CrystalDefinition c;
  c.system = CrystalSystem::kCubic;
  c.lattice = BravaisLattice::kPrimitive;
  c.lengths = {4.0f, 4.0f, 4.0f};
  c.angles = {90.0f, 90.0f, 90.0f};
  c.distance = 3.0f;
  return c;
}

// The keys that enter the spots of the planes of a crystal turned by RotateVector with `turn`.
std::string SpotKeys(const std::vector<std::array<int, 3>>& planes,
                     const CrystalDefinition& crystal = Cubic4(),
                     const math::Vec3f& turn = {10, 8, 25}) {
  std::string keys;
  for (const auto& p : planes) {
    math::Vec3f v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
    v = RotateVector(turn, v);
    v = DiffractedDirection(v);
    keys += std::to_string(-3.0f * v[1] / v[0]) + "<Enter>" + std::to_string(3.0f * v[2] / v[0]) +
            "<Enter>";
  }
  return keys;
}

const std::vector<std::array<int, 3>> kExamplePlanes = {{2, 0, 1}, {3, 1, 1}, {1, 0, 0},
                                                        {3, 0, 1}, {4, 1, 1}, {3, 1, 0}};

struct Road {
  int status = 0;  // 3: the keys ran out at a prompt
  std::string text;
  ProgramState state;
  std::optional<bool> browse;       // what the search answered
  std::optional<BrowserExit> exit;  // how the browser was left
  SolutionOrientation orientation;
  std::string Row(int r) const { return text.substr(static_cast<size_t>(r - 1) * 81, 80); }
  std::string At(int r, int c, size_t n) const {
    return Row(r).substr(static_cast<size_t>(c - 1), n);
  }
};

// Identification inputs, search and browser on the keys, as the main loop calls them.
Road Drive(std::string_view script, const CrystalDefinition& crystal = Cubic4(),
           bool browse_again = false) {
  const auto keys = ParseKeyScript(script);
  EXPECT_TRUE(keys.value.has_value()) << keys.error;
  HeadlessPlatform platform(keys.value.value_or(std::vector<std::string>{}), "");
  Framebuffer fb;
  Screen screen{platform, fb};
  Road road;
  road.state.crystal = crystal;
  road.state.kind_of_work = KindOfWork::kIdentification;
  try {
    AskIdentificationInputs(screen, road.state);
    road.browse = RunSearchAndReport(screen, road.state);
    if (*road.browse) {
      road.exit = BrowseSolutions(screen, road.state, false, road.orientation);
      if (browse_again && *road.exit == BrowserExit::kSeeSimulation) {
        road.exit = BrowseSolutions(screen, road.state, true, road.orientation);
      }
    }
  } catch (const RunEnded& ended) {
    road.status = ended.status;
  }
  road.text = ScreenTextDump(fb);
  return road;
}

const std::string kSettings = "3<Enter>1<Enter>.1<Enter>";
const std::string kExample = kSettings + SpotKeys(kExamplePlanes) + "<Enter><Enter>";

TEST(IdentificationDialogue, SettingsAreEchoedAndTooLargeAnIndexIsRefused) {
  Road r = Drive("40<Enter>");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.At(15, 19, 20), "Non possible indexes");
  EXPECT_EQ(r.At(17, 16, 27), "(Press any key to continue)");
  r = Drive("40<Enter> x 3<Enter>1.5<Enter>");
  EXPECT_EQ(r.At(15, 12, 25), "Maximum index tolerance? ");
  EXPECT_EQ(r.At(20, 35, 19), "Max. test index= 3 ");
  EXPECT_EQ(r.At(21, 35, 17), "Angular tol.= 1.5");
  r = Drive(kSettings);
  EXPECT_EQ(r.At(22, 35, 15), "Index tol.= .1 ");
  EXPECT_EQ(r.At(14, 14, 29), "FIRST FUNDAMENTAL SPOT IN cm.");
  EXPECT_EQ(r.At(16, 19, 13), "Coordinate X=");
  r = Drive(kSettings + "1<Enter>2<Enter>");
  EXPECT_EQ(r.At(14, 14, 30), "SECOND FUNDAMENTAL SPOT IN cm.");
  r = Drive(kSettings + "1<Enter>2<Enter>3<Enter>-1<Enter>");
  EXPECT_EQ(r.At(14, 22, 14), " 3 SPOT IN cm.");
  r = Drive(kSettings + "1<Enter>2<Enter>3<Enter>-1<Enter>0<Enter>1.5<Enter>");
  EXPECT_EQ(r.At(14, 22, 14), " 4 SPOT IN cm.") << "0, 1.5 is a spot";
}

// No pair lies within 0 degrees, and beyond 90 degrees the tolerance means nothing more: such a
// tolerance is refused and asked again; the bounds of what is allowed are taken.
TEST(IdentificationDialogue, AnAngularToleranceOutsideZeroToNinetyIsRefused) {
  for (const char* refused : {"0", "-1", "-.0001", "90.01", "1E+30"}) {
    Road r = Drive(std::string("3<Enter>") + refused + "<Enter>");
    EXPECT_EQ(r.At(15, 20, 18), "Non possible datas") << refused;
    EXPECT_EQ(r.At(17, 16, 27), "(Press any key to continue)") << refused;
    r = Drive(std::string("3<Enter>") + refused + "<Enter> x");
    EXPECT_EQ(r.At(15, 11, 27), "Maximum angular tolerance? ") << refused;
    EXPECT_EQ(r.At(21, 35, 13), std::string(13, ' ')) << refused << " is echoed only once taken";
  }
  for (const char* taken : {"90", ".0001"}) {
    const Road r = Drive(std::string("3<Enter>") + taken + "<Enter>");
    EXPECT_EQ(r.At(15, 12, 25), "Maximum index tolerance? ") << taken;
  }
  EXPECT_EQ(Drive("3<Enter>0<Enter> x 90<Enter>").At(21, 35, 17), "Angular tol.= 90 ");
}

TEST(IdentificationDialogue, SpotListEndsAtZeroZeroOrAfterTheNinth) {
  Road r = Drive(kSettings + "1<Enter>2<Enter><Enter><Enter>");
  EXPECT_EQ(r.state.spots.count, 2);
  // A spot so far off the film that its ray overflows has no normal: refused, asked again.
  CrystalDefinition close = Cubic4();
  close.distance = 0.5f;
  r = Drive(kSettings + "3E+38<Enter>0<Enter>", close);
  EXPECT_EQ(r.At(15, 20, 18), "Non possible datas");
  r = Drive(kSettings + "3E+38<Enter>0<Enter>x", close);
  EXPECT_EQ(r.At(14, 14, 29), "FIRST FUNDAMENTAL SPOT IN cm.");
  std::string nine = "1<Enter>1<Enter>.1<Enter>";
  for (int i = 1; i <= 9; ++i) nine += std::to_string(i) + "<Enter>-.5<Enter>";
  r = Drive(nine);
  EXPECT_EQ(r.state.spots.count, 9);
  EXPECT_EQ(r.At(14, 18, 10), "There are ") << "the search starts after the ninth spot";
}

TEST(IdentificationDialogue, CountMessagesAndTheQuestion) {
  // The worked example: many solutions, the question, and the browser on solution 1.
  Road r = Drive(kExample);
  EXPECT_EQ(r.At(14, 18, 10), "There are ");
  EXPECT_EQ(r.At(16, 7, 44), "Do you want to see the spots identification?");
  EXPECT_EQ(r.At(17, 28, 3), "Yes");
  EXPECT_EQ(r.At(18, 28, 2), "No");
  // No: the identification ends.
  r = Drive(kExample + "n");
  EXPECT_EQ(r.browse, false);
  EXPECT_FALSE(r.state.solutions.has_value());
  EXPECT_EQ(r.state.kind_of_work, KindOfWork::kSimulation);
  // One solution of a triclinic crystal (spots of 2 2 -2, 1 1 -2, 2 0 -3, 2 1 -3 turned by
  // (-26, -35, -38), read to 0.01 cm).
  CrystalDefinition triclinic;
  triclinic.system = CrystalSystem::kTriclinic;
  triclinic.lattice = BravaisLattice::kPrimitive;
  triclinic.lengths = {5.2f, 6.1f, 7.0f};
  triclinic.angles = {84.0f, 101.0f, 95.0f};
  triclinic.distance = 3.0f;
  r = Drive(
      "2<Enter>.5<Enter>.1<Enter>-1.82<Enter>.4<Enter>.07<Enter>-1.51<Enter>3.79<Enter>"
      ".63<Enter>.95<Enter>-.15<Enter><Enter><Enter>",
      triclinic);
  EXPECT_EQ(r.At(14, 19, 19), "There is 1 solution");
  // None: "Press any key to continue", and any key ends the identification.
  r = Drive("0<Enter>1<Enter>.1<Enter>1<Enter>1<Enter>2<Enter>2<Enter><Enter><Enter>");
  EXPECT_EQ(r.At(14, 18, 21), "There are 0 solutions");
  EXPECT_EQ(r.At(15, 17, 25), "Press any key to continue");
  r = Drive("0<Enter>1<Enter>.1<Enter>1<Enter>1<Enter>2<Enter>2<Enter><Enter><Enter><Esc>");
  EXPECT_EQ(r.status, 0) << "Esc only continues here";
  EXPECT_EQ(r.browse, false);
  EXPECT_FALSE(r.state.solutions.has_value());
  // More than 1000: the notice, and the solutions are not kept.
  r = Drive("4<Enter>4<Enter>.1<Enter>1.5<Enter>.5<Enter>-2<Enter>1<Enter><Enter><Enter>");
  EXPECT_EQ(r.At(15, 12, 34), "There are more than 1000 solutions");
  EXPECT_EQ(r.At(17, 17, 25), "Press any key to continue");
  r = Drive("4<Enter>4<Enter>.1<Enter>1.5<Enter>.5<Enter>-2<Enter>1<Enter><Enter><Enter>x");
  EXPECT_EQ(r.browse, false);
  EXPECT_FALSE(r.state.solutions.has_value());
}

// The keys of nine spots of small-index planes of a triclinic crystal, read to 0.01 cm.
std::string TriclinicSpotKeys(const CrystalDefinition& crystal) {
  std::string keys;
  int count = 0;
  for (int h = -3; h <= 3 && count < 9; ++h) {
    for (int k = -3; k <= 3 && count < 9; ++k) {
      for (int l = -3; l <= 3 && count < 9; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        math::Vec3f v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
        v = IndicesToCartesian(crystal.lengths, crystal.angles, v);
        v = RotateVector({27, -14, 63}, v);
        v = DiffractedDirection(v);
        if (v[0] < 0.3f) continue;
        const float x = std::nearbyint(-300.0f * v[1] / v[0]) / 100.0f;
        const float y = std::nearbyint(300.0f * v[2] / v[0]) / 100.0f;
        if (std::fabs(x) > 4.5f || std::fabs(y) > 6.0f) continue;
        keys += std::to_string(x) + "<Enter>" + std::to_string(y) + "<Enter>";
        ++count;
      }
    }
  }
  return keys;
}

TEST(IdentificationDialogue, EscStopsALongSearchAndAsksTheInputsAgain) {
  CrystalDefinition triclinic;
  triclinic.system = CrystalSystem::kTriclinic;
  triclinic.lattice = BravaisLattice::kPrimitive;
  triclinic.lengths = {5.2f, 6.1f, 7.0f};
  triclinic.angles = {84.0f, 101.0f, 95.0f};
  triclinic.distance = 3.0f;
  const std::string spots = TriclinicSpotKeys(triclinic);
  // Nine spots to N = 39 take seconds (Esc stops them at the first report); to N = 2, no time.
  const Road r = Drive("39<Enter>2<Enter>.05<Enter>" + spots + "<Esc>" +
                           "2<Enter>2<Enter>.05<Enter>" + spots + "n x",
                       triclinic);
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.browse.has_value());
  EXPECT_FALSE(*r.browse);
  EXPECT_EQ(r.state.search.max_test_index, 2);
  EXPECT_EQ(r.At(20, 35, 19), "Max. test index= 2 ");
  EXPECT_EQ(r.state.spots.count, 9);
}

TEST(IdentificationDialogue, KeysTypedWhileBusyWaitTheirTurn) {
  // Esc is taken; the keys before it come first, those after it stay where they were.
  HeadlessPlatform platform(*ParseKeyScript("ab<Esc>c"), "");
  Framebuffer fb;
  Screen screen{platform, fb};
  EXPECT_TRUE(EscapeTyped(screen));
  EXPECT_FALSE(EscapeTyped(screen));  // c goes to the keys typed ahead
  EXPECT_EQ(WaitKey(screen), "a");
  EXPECT_EQ(WaitKey(screen), "b");
  EXPECT_EQ(WaitKey(screen), "c");
  EXPECT_THROW(WaitKey(screen), RunEnded);
}

TEST(SolutionBrowser, ShortDisplayMenusAndPagingAtBothEnds) {
  Road r = Drive(kExample + "y");
  ASSERT_EQ(r.browse, true);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 1 ");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(r.At(5 + i, 58, 4), " " + std::to_string(i) + " .");
  EXPECT_EQ(r.Row(12).substr(57, 15), std::string(15, ' ')) << "only six spots";
  EXPECT_EQ(r.At(14, 20, 17), "Previous solution");
  EXPECT_EQ(r.At(17, 20, 4), "Exit");
  const size_t count = r.state.solutions->solutions.size();
  r = Drive(kExample + "y p");
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 1 ") << "P on solution 1 keeps 1";
  r = Drive(kExample + "y n n N");
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 4 ");
  r = Drive(kExample + "y n n N p");
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 3 ");
  r = Drive(kExample + "y" + std::string(count + 3, 'n'));
  EXPECT_EQ(r.state.current_solution, static_cast<int16_t>(count)) << "N on the last keeps it";
  // Exit leaves the identification for good.
  r = Drive(kExample + "y n e");
  EXPECT_EQ(r.exit, BrowserExit::kLeaveIdentification);
  EXPECT_EQ(r.state.kind_of_work, KindOfWork::kSimulation);
  EXPECT_FALSE(r.state.solutions.has_value());
  // Esc at the first menu ends the program.
  r = Drive(kExample + "y <Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.exit.has_value());
}

TEST(SolutionBrowser, TheTrueSolutionIsListedWithItsIndices) {
  Road r = Drive(kExample + "y");
  ASSERT_EQ(r.browse, true);
  const auto& solutions = r.state.solutions->solutions;
  size_t truth = 0;
  for (size_t i = 0; i < solutions.size() && truth == 0; ++i) {
    if (solutions[i].codes[0] == 1020001 && solutions[i].codes[5] == 1030100) truth = i + 1;
  }
  ASSERT_NE(truth, 0u);
  r = Drive(kExample + "y" + std::string(truth - 1, 'n'));
  EXPECT_EQ(r.At(5, 63, 9), "SOLUTION ");
  EXPECT_EQ(r.Row(6).substr(57, 15), " 1 .  2  0  1  ");
  EXPECT_EQ(r.Row(7).substr(57, 15), " 2 .  3  1  1  ");
  EXPECT_EQ(r.Row(8).substr(57, 15), " 3 .  1  0  0  ");
  EXPECT_EQ(r.Row(11).substr(57, 15), " 6 .  3  1  0  ");
}

TEST(SolutionBrowser, SecondMenuSeeSimulationAndReturn) {
  Road r = Drive(kExample + "y s");
  EXPECT_EQ(r.At(15, 22, 14), "See simulation");
  EXPECT_EQ(r.At(16, 7, 45), "Get the rotation angles to set an orientation");
  EXPECT_EQ(r.At(17, 26, 6), "Return");
  // R goes back to the first menu without showing the solution again.
  r = Drive(kExample + "y s r");
  EXPECT_EQ(r.At(14, 20, 17), "Previous solution");
  EXPECT_EQ(r.state.current_solution, 1);
  // S hands the current solution and its axis to the simulation.
  r = Drive(kExample + "y n s s");
  ASSERT_EQ(r.exit, BrowserExit::kSeeSimulation);
  const Solution& second = r.state.solutions->solutions[1];
  EXPECT_EQ(r.orientation.alpha, second.alpha);
  EXPECT_EQ(r.orientation.omega, second.omega);
  math::Vec3f axis = DecodeIndexCode(second.codes[0]);
  axis = IndicesToCartesian({4, 4, 4}, {90, 90, 90}, axis);
  for (const math::Vec3f& turn : {math::Vec3f{second.alpha, 0, 0}, math::Vec3f{-second.phi, 0, 0},
                                  math::Vec3f{0, second.beta, 0}, math::Vec3f{second.phi, 0, 0}}) {
    axis = RotateVector(turn, axis);
  }
  EXPECT_EQ(r.orientation.axis, axis);
  // Coming back, the full display shows the same solution with the settings in the data panel.
  r = Drive(kExample + "y n s s", Cubic4(), true);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 2 ");
  EXPECT_EQ(r.At(20, 35, 19), "Max. test index= 3 ");
  EXPECT_EQ(r.At(21, 35, 15), "Angular tol.= 1");
  EXPECT_EQ(r.At(22, 35, 15), "Index tol.= .1 ");
}

TEST(SetOrientation, TheFourPairsAndTheRefusedPlane) {
  Road r = Drive(kExample + "y s g");
  EXPECT_EQ(r.At(14, 22, 13), "Plane to set:");
  EXPECT_EQ(r.At(15, 23, 8), "Index h=");
  r = Drive(kExample + "y s g 0<Enter>0<Enter>0<Enter>");
  EXPECT_EQ(r.At(15, 19, 20), "Non possible indexes");
  EXPECT_EQ(r.At(17, 16, 27), "(Press any key to continue)");
  r = Drive(kExample + "y s g 0<Enter>0<Enter>0<Enter> x 1<Enter>0<Enter>0<Enter>");
  EXPECT_EQ(r.At(14, 14, 31), "Rotate in this order (degrees):");
  EXPECT_EQ(r.At(15, 9, 6), "Alpha=");
  EXPECT_EQ(r.At(15, 30, 5), "Beta=");
  EXPECT_EQ(r.At(15, 51, 2), "or");
  EXPECT_EQ(r.At(16, 9, 5), "Beta=");
  EXPECT_EQ(r.At(16, 30, 6), "Alpha=");
  EXPECT_EQ(r.At(17, 9, 6), "Gamma=");
  EXPECT_EQ(r.At(17, 30, 6), "Alpha=");
  EXPECT_EQ(r.At(18, 9, 6), "Gamma=");
  EXPECT_EQ(r.At(18, 30, 5), "Beta=");
  EXPECT_EQ(r.At(18, 51, 2), "  ");
  // Any key, Esc included, returns to the second menu.
  r = Drive(kExample + "y s g 1<Enter>0<Enter>0<Enter><Esc>");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.At(15, 22, 14), "See simulation");
}

TEST(SetOrientation, HexagonalShowsTheThirdIndex) {
  CrystalDefinition hexagonal;
  hexagonal.system = CrystalSystem::kHexagonal;
  hexagonal.lattice = BravaisLattice::kPrimitive;
  hexagonal.lengths = {3.21f, 3.21f, 5.21f};
  hexagonal.angles = {120.0f, 90.0f, 90.0f};
  hexagonal.distance = 3.0f;
  // Spots of 0 0 1, 1 0 2 and 1 0 1 of a hexagonal crystal turned by (20, 8, 5).
  const std::string keys = "2<Enter>1<Enter>.1<Enter>" +
                           SpotKeys({{0, 0, 1}, {1, 0, 2}, {1, 0, 1}}, hexagonal, {20, 8, 5}) +
                           "<Enter><Enter>y";
  Road r = Drive(keys, hexagonal);
  ASSERT_EQ(r.browse, true);
  // Four indices per line, the third being -(h + k).
  const int32_t code = r.state.solutions->solutions[0].codes[0];
  EXPECT_EQ(r.Row(6).substr(61, 12), IndexText(code, CrystalSystem::kHexagonal));
  EXPECT_EQ(IndexText(code, CrystalSystem::kHexagonal).size(), 12u);
  r = Drive(keys + "s g 1<Enter>1<Enter>", hexagonal);
  EXPECT_EQ(r.At(17, 23, 11), "Index t=-2 ");
  EXPECT_EQ(r.At(18, 23, 8), "Index l=");
}

}  // namespace
