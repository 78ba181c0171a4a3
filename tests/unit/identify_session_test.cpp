// Headless sessions along the whole road of an identification, from the work choice to the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "geometry/geometry.h"
#include "support/session_support.h"

using namespace backlaue;

namespace {

const std::map<std::string, std::string> kCubicCrystal = {
    {"XTALULT.ORN", "1,1,4,4,4,90,90,90,3\r\n"}};

// The keys that enter the spots of the planes 201, 311, 100, 301, 411, 310 of the cubic crystal
// turned by (10, 8, 25), ended by 0, 0.
std::string ExampleSpots() {
  const int planes[6][3] = {{2, 0, 1}, {3, 1, 1}, {1, 0, 0}, {3, 0, 1}, {4, 1, 1}, {3, 1, 0}};
  std::string keys;
  for (const auto& p : planes) {
    math::Vec3f v{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    v = IndicesToCartesian({4, 4, 4}, {90, 90, 90}, v);
    v = RotateVector({10, 8, 25}, v);
    v = DiffractedDirection(v);
    keys += std::to_string(-3.0f * v[1] / v[0]) + "<Enter>" + std::to_string(3.0f * v[2] / v[0]) +
            "<Enter>";
  }
  return keys + "<Enter><Enter>";
}

// No to the crystal question, identification without intensities, the settings and the spots,
// yes to the spots identification.
const std::string kToBrowser = "n i i 3<Enter>1<Enter>.1<Enter>" + ExampleSpots() + "y";

TEST(IdentificationSession, InputsCountAndBrowser) {
  SessionResult r = RunSession("n i i", kCubicCrystal);
  EXPECT_EQ(r.At(15, 11, 30), "Maximum Miller index to test? ");
  r = RunSession("n i i 3<Enter>1<Enter>.1<Enter>" + ExampleSpots(), kCubicCrystal);
  EXPECT_EQ(r.At(14, 18, 10), "There are ");
  EXPECT_EQ(r.At(16, 7, 44), "Do you want to see the spots identification?");
  r = RunSession(kToBrowser, kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 1 ");
  EXPECT_EQ(r.At(14, 20, 17), "Previous solution");
  EXPECT_EQ(r.ColoursAt(14, 20, 2), "fa");
  // Paging at both ends.
  r = RunSession(kToBrowser + "p", kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 1 ");
  r = RunSession(kToBrowser + "nnn", kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 4 ");
  // N well past the last solution keeps the last.
  r = RunSession(kToBrowser + std::string(100, 'n'), kCubicCrystal);
  const std::string last = r.At(5, 63, 14);
  EXPECT_GT(std::stoi(last.substr(9)), 40) << last;
  r = RunSession(kToBrowser + std::string(101, 'n'), kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 14), last);
}

TEST(IdentificationSession, SimulationOfASolutionAndBackToTheBrowser) {
  // See simulation: the maximum index, the pattern, the three questions, and no to the model.
  SessionResult r = RunSession(kToBrowser + "n s s", kCubicCrystal);
  EXPECT_EQ(r.At(15, 9, 37), "Maximum Miller index for simulation? ");
  r = RunSession(kToBrowser + "n s s 6<Enter>", kCubicCrystal);
  EXPECT_EQ(r.At(23, 35, 19), "Max. sim. index= 6 ");
  EXPECT_NE(std::find(r.events.begin(), r.events.end(), "bell"), r.events.end());
  r = RunSession(kToBrowser + "n s s 6<Enter> n n n", kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 2 ") << r.text;
  EXPECT_EQ(r.At(20, 35, 19), "Max. test index= 3 ");
  EXPECT_EQ(r.At(23, 35, 19), std::string(19, ' ')) << "the simulation index is erased";
  EXPECT_EQ(r.At(14, 20, 17), "Previous solution");
}

// After a model view the screen is rebuilt and, the kind of work being still 1, the browser shows
// the same solution again.
TEST(IdentificationSession, ModelViewComesBackToTheSameSolution) {
  const SessionResult r = RunSession(kToBrowser + "n n s s 6<Enter> n n y <End>", kCubicCrystal);
  EXPECT_EQ(r.At(5, 63, 11), "SOLUTION 3 ") << r.text;
  EXPECT_EQ(r.At(20, 35, 19), "Max. test index= 3 ");
  EXPECT_EQ(r.At(14, 20, 17), "Previous solution");
}

TEST(IdentificationSession, SettingAnglesAndExit) {
  SessionResult r = RunSession(kToBrowser + "s g 1<Enter>0<Enter>0<Enter>", kCubicCrystal);
  EXPECT_EQ(r.At(14, 14, 31), "Rotate in this order (degrees):");
  r = RunSession(kToBrowser + "s g 1<Enter>0<Enter>0<Enter> x", kCubicCrystal);
  EXPECT_EQ(r.At(15, 22, 14), "See simulation");
  r = RunSession(kToBrowser + "s g 1<Enter>0<Enter>0<Enter> x r e", kCubicCrystal);
  EXPECT_EQ(r.At(14, 19, 22), "To change crystal data");
  EXPECT_EQ(r.At(5, 63, 8), "        ") << "the pattern window is cleared";
  // The next identification starts from an empty table.
  r = RunSession(kToBrowser +
                     "e n i i 0<Enter>1<Enter>.1<Enter>1<Enter>1<Enter>2<Enter>2<Enter>"
                     "<Enter><Enter>",
                 kCubicCrystal);
  EXPECT_EQ(r.At(14, 18, 21), "There are 0 solutions");
  // Esc in the browser ends the program.
  r = RunSession(kToBrowser + "<Esc>", kCubicCrystal);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
