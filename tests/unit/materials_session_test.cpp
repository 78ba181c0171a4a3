// Whole headless sessions with intensities: create a material, load it, simulate, fix the levels.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "support/file_support.h"
#include "support/session_support.h"

using namespace backlaue;

namespace {

std::string Installed(const char* name) {
  return ReadTestFile(DataPath(SourceDataPaths(), name)).value_or("<missing>");
}

// The installed last crystal is aluminium: cubic, face centred, a = 4.05 A, 5 cm.
constexpr const char* kToMaterialMenu = "n s w";
// Aluminium, typed into the creation dialogue: 428 K, 4 atoms of Z = 13 on the fcc positions.
constexpr const char* kCreateAluminium =
    "c MYAL<Enter> 428<Enter> 4<Enter> 1<Enter> 13<Enter> 4<Enter>"
    " 0<Enter>0<Enter>0<Enter> 0<Enter>.5<Enter>.5<Enter> .5<Enter>0<Enter>.5<Enter> "
    ".5<Enter>.5<Enter>0<Enter>";
// Maximum index 10, plane (1 1 1) facing the beam, no rotations.
constexpr const char* kSimulationInputs =
    "10<Enter> 1<Enter>1<Enter>1<Enter> 0<Enter>0<Enter>0<Enter>";

TEST(MaterialSession, CreatedMaterialIsWrittenAndLoadedOnTheWayToTheSimulation) {
  const SessionResult r =
      RunSession(std::string(kToMaterialMenu) + kCreateAluminium + "l MYAL<Enter> <Enter>");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(ReadTestFile(r.workdir / "MYAL.mat").value_or(""), Installed("AL.mat"));
  EXPECT_EQ(r.At(15, 9, 37), "Maximum Miller index for simulation? ") << r.text;
}

// Counts the pixels of the pattern window by colour.
std::map<int, int> WindowColours(const Framebuffer& fb) {
  std::map<int, int> count;
  for (int y = kWindowTop; y <= kWindowBottom; ++y) {
    for (int x = kWindowLeft; x <= kWindowRight; ++x) ++count[fb.GetPixel(x, y)];
  }
  return count;
}

TEST(MaterialSession, PatternWithIntensitiesIsRedrawnInGreyLevels) {
  const std::string to_levels =
      std::string(kToMaterialMenu) + "l AL<Enter> <Enter>" + kSimulationInputs;
  const SessionResult menu = RunSession(to_levels);
  EXPECT_EQ(menu.At(14, 11, 35), "Fix detection and saturation levels") << menu.text;
  EXPECT_EQ(menu.At(16, 17, 21), "Detection level.- 0 %");
  const auto white = WindowColours(menu.fb);
  ASSERT_GT(white.count(15), 0u);  // the spots of the simulation, all white
  EXPECT_EQ(white.size(), 2u);

  const SessionResult grey = RunSession(to_levels + "f 0<Enter> 100<Enter>");
  EXPECT_EQ(grey.At(17, 17, 24), "Saturation level.- 100 %") << grey.text;
  const auto levels = WindowColours(grey.fb);
  EXPECT_EQ(levels.count(15), 0u);  // nothing exceeds a saturation of 100
  EXPECT_GT(levels.at(14), 0);      // the strongest spot, at 100 %
  // The (1 1 1) spot of the plane facing the beam lies at the centre of the window.
  EXPECT_EQ(grey.fb.GetPixel((kWindowLeft + kWindowRight) / 2, (kWindowTop + kWindowBottom) / 2),
            14);

  const SessionResult next = RunSession(to_levels + "f 0<Enter> 100<Enter> c");
  EXPECT_EQ(next.At(14, 24, 10), "Hard copy?") << next.text;
}

TEST(MaterialSession, ImpossibleLevelsAreAskedAgainSilently) {
  const std::string to_levels =
      std::string(kToMaterialMenu) + "l AL<Enter> <Enter>" + kSimulationInputs;
  for (const char* refused : {"f 100.5<Enter>", "f 50<Enter> 40<Enter>"}) {
    SCOPED_TRACE(refused);
    const SessionResult r = RunSession(to_levels + refused);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.At(14, 9, 37), "In % respect to the maximum intensity");
    EXPECT_EQ(r.Row(16).substr(17, 30), "Detection level? " + std::string(13, ' '));
    EXPECT_EQ(r.Row(17).substr(1, 53), std::string(53, ' '));
    EXPECT_TRUE(r.events.back() == "bell") << "no sound besides the bell of the simulation";
  }
}

}  // namespace
