// Tests of the model view: cursor moves and steps, the cell under the cursor, the enlarged
// pattern and the spot text field.
#include "ui/model_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/pattern_window.h"
#include "identify/search_types.h"
#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/keys.h"
#include "simulation/simulate.h"
#include "support/file_support.h"
#include "support/session_support.h"
#include "ui/spot_cursor.h"

using namespace backlaue;

namespace {

using Shape = CursorShape;

// A move is taken while 0 < x < 362 and 0 < y < 480, and the shape is chosen anew only when it is
// taken. The cross reaches 4 pixels each way, so x = 357 still fits (357 + 4 = 361) and 359 does
// not. The left limit depends on the direction: a horizontal move onto x = 4 keeps the cross,
// while a vertical move needs x = 5.
TEST(ApplyCursorKey, MovesByTheStepWithTheCrossWhereItFitsAndTheDotElsewhere) {
  struct Case {
    int16_t x, y, step;
    int code;
    int16_t new_x, new_y;
    Shape shape;
    const char* why;
  };
  const Case cases[] = {
      {357, 240, 2, kCodeLeft, 355, 240, Shape::kCross, "an ordinary move"},
      {357, 240, 2, kCodeRight, 359, 240, Shape::kDot, "x = 359 leaves no room for the cross"},
      {359, 240, 2, kCodeRight, 361, 240, Shape::kDot, "the last column of the picture"},
      {360, 240, 2, kCodeRight, 360, 240, Shape::kCross, "362 is off the picture: no move"},
      {5, 240, 2, kCodeLeft, 3, 240, Shape::kDot, "x = 3 takes the dot"},
      {2, 240, 2, kCodeLeft, 2, 240, Shape::kCross, "nx = 0 is not greater than 0: no move"},
      {6, 240, 2, kCodeLeft, 4, 240, Shape::kCross, "a horizontal move onto x = 4 keeps the cross"},
      {4, 240, 2, kCodeUp, 4, 238, Shape::kDot, "a vertical move at x = 4 takes the dot"},
      {5, 240, 2, kCodeDown, 5, 242, Shape::kCross, "a vertical move at x = 5 keeps the cross"},
      {100, 6, 2, kCodeUp, 100, 4, Shape::kCross, "y = 4 still fits the cross"},
      {100, 5, 2, kCodeUp, 100, 3, Shape::kDot, "y = 3 takes the dot"},
      {100, 2, 2, kCodeUp, 100, 2, Shape::kCross, "ny = 0: no move"},
      {100, 474, 1, kCodeDown, 100, 475, Shape::kCross, "y = 475 still fits the cross"},
      {100, 474, 2, kCodeDown, 100, 476, Shape::kDot, "y = 476 takes the dot"},
      {100, 478, 2, kCodeDown, 100, 478, Shape::kCross, "ny = 480: no move"},
      {100, 478, 1, kCodeDown, 100, 479, Shape::kDot, "the last row"},
      {100, 2, 2, kCodeLeft, 98, 2, Shape::kDot, "near the top a horizontal move takes the dot"},
      {200, 240, 256, kCodeLeft, 200, 240, Shape::kCross, "a step past the left edge: no move"},
      {300, 240, 64, kCodeRight, 300, 240, Shape::kCross, "364: no move"},
      {300, 240, 32, kCodeRight, 332, 240, Shape::kCross, "a long step"},
  };
  for (const Case& c : cases) {
    // The shape is left at its default, the cross, so the rows with a refused move prove that
    // nothing was redrawn in another shape: at x = 2 a Left is refused and the cross stays, though
    // a Left that lands on x = 3 takes the dot.
    SpotCursor cursor;
    cursor.x = c.x;
    cursor.y = c.y;
    cursor.step = c.step;
    // A refused move reports kMoved too, so the result tells which kind of key came in and not
    // whether the position changed.
    EXPECT_EQ(ApplyCursorKey(cursor, c.code), CursorKeyResult::kMoved) << c.why;
    EXPECT_EQ(cursor.x, c.new_x) << c.why;
    EXPECT_EQ(cursor.y, c.new_y) << c.why;
    EXPECT_EQ(cursor.shape, c.shape) << c.why;
    EXPECT_EQ(cursor.step, c.step) << c.why;
    EXPECT_FALSE(cursor.stop) << c.why;
  }
}

// Both ends of the range hold without an error: a press at the limit leaves the step alone and
// still reports kStepChanged. Nine doublings from 2 reach 256 at the seventh press, and ten
// halvings from there reach 1 at the eighth. The second loop goes on with the same cursor, so it
// depends on the first having ended at 256.
TEST(ApplyCursorKey, DoublesTheStepUpTo256AndHalvesItDownTo1) {
  SpotCursor cursor;
  EXPECT_EQ(cursor.step, 2);
  std::vector<int16_t> steps;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ApplyCursorKey(cursor, kCodePgUp), CursorKeyResult::kStepChanged);
    steps.push_back(cursor.step);
  }
  EXPECT_EQ(steps, (std::vector<int16_t>{4, 8, 16, 32, 64, 128, 256, 256, 256}));
  steps.clear();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ApplyCursorKey(cursor, kCodePgDn), CursorKeyResult::kStepChanged);
    steps.push_back(cursor.step);
  }
  EXPECT_EQ(steps, (std::vector<int16_t>{128, 64, 32, 16, 8, 4, 2, 1, 1, 1}));
  // The step keys must not touch the position; 357, 240 is where a new cursor starts.
  EXPECT_EQ(cursor.x, 357);
  EXPECT_EQ(cursor.y, 240);
}

// An arrow key and a capital letter with the same last character cannot be told apart: Up and "H"
// both give 72 and both move. Lower case differs, as "h" is 104 and no key of the view. An empty
// string has no last character and gives -1, which must not match a key either.
TEST(CursorKeyCode, IsTheCodeOfTheLastCharacter) {
  struct Case {
    std::string key;
    int code;
    CursorKeyResult result;
  };
  const Case cases[] = {
      {kKeyUp, 72, CursorKeyResult::kMoved},
      {kKeyLeft, 75, CursorKeyResult::kMoved},
      {kKeyRight, 77, CursorKeyResult::kMoved},
      {kKeyDown, 80, CursorKeyResult::kMoved},
      {kKeyPgUp, 73, CursorKeyResult::kStepChanged},
      {kKeyPgDn, 81, CursorKeyResult::kStepChanged},
      {kKeyEnd, 79, CursorKeyResult::kStopped},
      {kKeyEsc, 27, CursorKeyResult::kStopped},
      {"H", 72, CursorKeyResult::kMoved},
      {"K", 75, CursorKeyResult::kMoved},
      {"M", 77, CursorKeyResult::kMoved},
      {"P", 80, CursorKeyResult::kMoved},
      {"I", 73, CursorKeyResult::kStepChanged},
      {"Q", 81, CursorKeyResult::kStepChanged},
      {"O", 79, CursorKeyResult::kStopped},
      {"h", 104, CursorKeyResult::kNotAKey},
      {"o", 111, CursorKeyResult::kNotAKey},
      {kKeyHome, 71, CursorKeyResult::kNotAKey},
      {kKeyEnter, 13, CursorKeyResult::kNotAKey},
      {"", -1, CursorKeyResult::kNotAKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorKeyCode(c.key), c.code);
    // Each row gets its own cursor, because a stop set by End or Esc would otherwise still be set
    // when the next key is checked.
    SpotCursor cursor;
    EXPECT_EQ(ApplyCursorKey(cursor, c.code), c.result) << c.code;
    EXPECT_EQ(cursor.stop, c.result == CursorKeyResult::kStopped) << c.code;
  }
}

// The view enlarges each map cell to 2 x 2 pixels, so the lookup is a halving: x = 357 gives 450 +
// 178 = 628, and y = 240 gives 60 + 120 = 180. The test checks the lookup by its formula first and
// then against the pixels that DrawEnlargedPattern really lights, so a shift made in only one of
// the two is caught.
TEST(CellUnderCursor, IsTheCellWhoseEnlargedBlockHoldsThePixel) {
  EXPECT_EQ(CellUnderCursor(357, 240).x, 628);  // the start position
  EXPECT_EQ(CellUnderCursor(357, 240).y, 180);
  // Every cursor position lies in the enlarged block of the cell it reads.
  for (int y = 1; y <= 479; ++y) {
    // These ranges are the positions that ApplyCursorKey can reach. ASSERT is used inside because
    // a wrong formula would otherwise report up to 361 * 479 = 172919 pixels.
    for (int x = 1; x <= 361; ++x) {
      const MapCell cell = CellUnderCursor(x, y);
      ASSERT_GE(cell.x, kWindowLeft);
      ASSERT_LE(cell.x, kWindowRight);
      ASSERT_GE(cell.y, kWindowTop);
      ASSERT_LE(cell.y, kWindowBottom);
      ASSERT_TRUE(x == 2 * (cell.x - 450) || x == 2 * (cell.x - 450) + 1) << x;
      // The rows are shifted up by one against the columns: cell 180 covers rows 239 and 240, but
      // cell 540 covers columns 180 and 181.
      ASSERT_TRUE(y == 2 * (cell.y - 60) - 1 || y == 2 * (cell.y - 60)) << y;
    }
  }
  // And the drawing puts each cell's block there, corners and edges included.
  const std::pair<int, int> cells[] = {{450, 60},  {630, 60},  {450, 300},
                                       {630, 300}, {540, 180}, {451, 61}};
  Framebuffer fb;
  for (const auto& [xc, yc] : cells) {
    SpotMap map;
    map.Set(xc, yc, 1000001);
    fb.Clear();
    // The levels are 0 and the intensity list is empty, since in this mode a coded cell is drawn
    // white whatever they hold.
    DrawEnlargedPattern(fb, map, SpotIntensityList{}, 0, 0, 0, IntensityMode::kWithoutIntensities);
    int lit = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (fb.GetPixel(x, y) == 0) continue;
        ++lit;
        EXPECT_EQ(fb.GetPixel(x, y), 15);
        // Row 0 and column 0 are lit by the edge cells but are no cursor positions, so the lookup
        // is not asked about them. For the cells with yc = 60 only row 0 is lit, which leaves just
        // the colour and the count to check.
        if (x >= 1 && y >= 1) {
          EXPECT_EQ(CellUnderCursor(x, y).x, xc);
          EXPECT_EQ(CellUnderCursor(x, y).y, yc);
        }
      }
    }
    // A block in row 60 would cover pixel rows -1 and 0, and one in row 300 rows 479 and 480, so
    // each has one row off the screen and shows 2 pixels instead of 4.
    EXPECT_EQ(lit, yc == 60 || yc == 300 ? 2 : 4) << xc << "," << yc;
  }
}

// Signs are mixed on purpose: the spot number may be negative while an index is positive, and the
// other way round. The indices must come back with their own signs in each case.
TEST(IndexCodeOfSpot, DropsTheSpotNumber) {
  struct Case {
    int n, h, k, l;
  };
  const Case cases[] = {
      {-2146, -2, 0, 1}, {-1, 1, -1, -3}, {1, 12, -15, 3}, {2147, 39, 39, 39}, {7, 0, 0, 1}};
  for (const Case& c : cases) {
    const int32_t spot = static_cast<int32_t>(SpotCode(c.n, c.h, c.k, c.l));
    EXPECT_EQ(IndexCodeOfSpot(spot), IndexCode(c.h, c.k, c.l)) << c.n;
  }
}

// The rounding to even applies to the whole sum and not to the half width: L = 2 gives 6.5 + 55 =
// 61.5 and so 62, while rounding 6.5 first would give 61. L = 4 gives 60.5 and so 60.
TEST(PercentColumn, CentresTheTextInTheSeventeenColumnsHalvesToEven) {
  // (17 - (L + 2)) / 2 + 55
  const std::pair<int, int> cases[] = {{2, 62}, {3, 61}, {4, 60}, {5, 60},
                                       {6, 60}, {8, 58}, {9, 58}};
  for (const auto& [length, column] : cases) EXPECT_EQ(PercentColumn(length), column) << length;
}

TEST(DrawEnlargedPattern, DrawsTheGreyLevelOfEachSpotAboveTheDetectionLevel) {
  SpotMap map;
  SpotIntensityList intensities;
  struct Spot {
    int xc, yc, n;
    float intensity;
    int colour;  // detection 10, saturation 90, maximum 200
  };
  const Spot spots[] = {
      {450, 60, -5, 200.0f, 15},  // 100 % above saturation
      {630, 300, 3, 100.0f, 8},   // 50 %: above 10 + 5 * 80/11 = 46.4, not above 53.6
      {500, 100, 4, 20.0f, 0},    // 10 %: at the detection level, not drawn
      {501, 100, 6, 22.0f, 2},    // 11 %
  };
  for (const Spot& s : spots) {
    map.Set(s.xc, s.yc, static_cast<int32_t>(SpotCode(s.n, 1, 0, 0)));
    // The spot number ties the two together: it is part of the code in the map and the key in the
    // intensity list, so both must be set with the same n.
    intensities.Set(s.n, s.intensity);
  }
  Framebuffer fb;
  // Detection and saturation are percentages of the maximum, so an intensity of 22 out of 200 is
  // compared as 11 %. The span from 10 to 90 is cut into 11 equal intervals, each open at its
  // lower end, which is why exactly 10 % is not drawn.
  DrawEnlargedPattern(fb, map, intensities, 10.0f, 90.0f, 200.0f, IntensityMode::kWithIntensities);
  int lit = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) lit += fb.GetPixel(x, y) != 0 ? 1 : 0;
  EXPECT_EQ(lit, 2 + 2 + 4);  // the row-60 and row-300 blocks lose a pixel row each
  // The pixel of each block that is on the screen in every row.
  const auto visible_row = [](int yc) { return yc == 60 ? 0 : 2 * (yc - 60) - 1; };
  for (const Spot& s : spots) {
    EXPECT_EQ(fb.GetPixel(2 * (s.xc - 450), visible_row(s.yc)), s.colour) << s.xc << "," << s.yc;
  }
  // Without intensities every coded cell is white.
  Framebuffer plain;
  // The spot at 10 % is white here as well, because the detection level plays no part in this
  // mode.
  DrawEnlargedPattern(plain, map, intensities, 10.0f, 90.0f, 200.0f,
                      IntensityMode::kWithoutIntensities);
  for (const Spot& s : spots)
    EXPECT_EQ(plain.GetPixel(2 * (s.xc - 450) + 1, visible_row(s.yc)), 15);
}

TEST(XorCursor, DrawingTwiceRestoresThePicture) {
  Framebuffer fb;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) fb.SetPixel(x, y, (x + y) % 16);
  const Framebuffer before = fb;
  const CursorImages images = MakeCursorImages();
  SpotCursor cursor;
  cursor.x = 10;
  cursor.y = 10;
  XorCursor(fb, images, cursor);
  // % binds before ^, so this is (16 % 16) ^ 10 = 10. The colours vary along both axes so that a
  // wrong offset would show.
  EXPECT_EQ(fb.GetPixel(6, 10), (6 + 10) % 16 ^ 10);    // middle row
  EXPECT_EQ(fb.GetPixel(10, 14), (10 + 14) % 16 ^ 10);  // middle column
  EXPECT_EQ(fb.GetPixel(6, 6), (6 + 6) % 16);           // corner untouched
  EXPECT_EQ(fb.GetPixel(5, 10), (5 + 10) % 16);         // outside the 9 x 9 block
  // The cross has to be removed before the shape changes: XOR restores the picture only when the
  // same image is drawn twice at the same place.
  XorCursor(fb, images, cursor);
  cursor.shape = CursorShape::kDot;
  XorCursor(fb, images, cursor);
  EXPECT_EQ(fb.GetPixel(10, 10), (10 + 10) % 16 ^ 10);
  EXPECT_EQ(fb.GetPixel(11, 10), (11 + 10) % 16);
  XorCursor(fb, images, cursor);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(fb.GetPixel(x, y), before.GetPixel(x, y));
}

// ---------------------------------------------------------------------------------------------
// The whole view on a simulated pattern, run headless.

struct ViewRun {
  std::string text;
  std::vector<std::string> events;
  Framebuffer fb;
  // Rows and columns count from 1 as on the screen. A row takes 81 characters in the dump, 80 of
  // text and one separator, so row 25 starts at 24 * 81 = 1944.
  std::string Row(int r) const { return text.substr(static_cast<size_t>(r - 1) * 81, 80); }
  std::string At(int r, int c, size_t n) const {
    return Row(r).substr(static_cast<size_t>(c - 1), n);
  }
};

// The text is dumped after the view has returned, so it shows the last state of the screen. The
// key lists used here end in End or Esc, which stop the view.
ViewRun RunView(const ProgramState& state, std::vector<std::string> keys) {
  HeadlessPlatform platform(std::move(keys), "printer.pcl");
  ViewRun run;
  Screen screen{platform, run.fb};
  RunModelView(screen, state);
  run.text = ScreenTextDump(run.fb);
  run.events = platform.events();
  return run;
}

ProgramState SimulatedState(CrystalSystem system, BravaisLattice lattice, math::Vec3f lengths,
                            math::Vec3f angles) {
  ProgramState state;
  state.paths = SourceDataPaths();
  state.crystal.system = system;
  state.crystal.lattice = lattice;
  state.crystal.lengths = lengths;
  state.crystal.angles = angles;
  state.crystal.distance = 3.0f;
  state.intensity_mode = IntensityMode::kWithoutIntensities;
  SimulationRequest request;
  request.crystal = state.crystal;
  request.max_index = 6;
  // The plane (1 0 0) is what puts a spot with the indices 1 0 0 in the centre cell (540, 180),
  // which the tests below walk to and read.
  request.orientation = PlaneOrientation{{1, 0, 0}, {0, 0, 0}};
  SimulatePattern(request, state.work, state.levels.max_intensity);
  return state;
}

// From the start (357, 240) to (181, 240), the block of the centre cell (540, 180).
std::vector<std::string> KeysToTheCentre() { return std::vector<std::string>(88, kKeyLeft); }

TEST(RunModelView, ShowsTheIndicesOfTheSpotUnderTheCursor) {
  const ProgramState cubic =
      SimulatedState(CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4, 4, 4}, {90, 90, 90});
  const ProgramState hexagonal = SimulatedState(
      CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, {3.2f, 3.2f, 5.2f}, {120, 90, 90});
  ASSERT_NE(cubic.work.spot_map.Get(540, 180), 0);
  ASSERT_NE(hexagonal.work.spot_map.Get(540, 180), 0);

  // 88 presses at the starting step of 2 cover 176 = 357 - 181 pixels, so this walk depends on
  // both the start position and the default step.
  std::vector<std::string> keys = KeysToTheCentre();
  keys.push_back(kKeyEnd);
  const ViewRun cubic_run = RunView(cubic, keys);
  EXPECT_EQ(cubic_run.At(25, 56, 17), "   1  0  0       ");
  const ViewRun hexagonal_run = RunView(hexagonal, keys);
  // Each index is right-aligned in three columns after one blank. The third of the four hexagonal
  // indices is -(h + k), here -(1 + 0) = -1.
  EXPECT_EQ(hexagonal_run.At(25, 56, 17), "   1  0 -1  0    ");
  EXPECT_TRUE(cubic_run.events.empty());
  // The enlarged centre spot is white, and the cursor stands on it.
  EXPECT_EQ(cubic_run.fb.GetPixel(180, 239), 15);
  EXPECT_EQ(cubic_run.fb.GetPixel(181, 236), 10);  // the cross around (181, 240)
  // The view leaves the cursor drawn when it ends, so the white spot reads 15 ^ 10 = 5 under it.
  // Pixel (180, 239) belongs to the same block but lies off both arms of the cross.
  EXPECT_EQ(cubic_run.fb.GetPixel(181, 240), 15 ^ 10);
}

TEST(RunModelView, BlanksTheFieldOneCellBesideTheSpotAndRingsForOtherKeys) {
  const ProgramState cubic =
      SimulatedState(CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4, 4, 4}, {90, 90, 90});
  ASSERT_EQ(cubic.work.spot_map.Get(539, 180), 0);
  std::vector<std::string> keys = KeysToTheCentre();
  // Left moves from x = 181 to 179, which is cell 450 + 89 = 539 and holds no spot. The bells come
  // from "x" and from the lower-case "h"; Left and Esc ring none.
  keys.insert(keys.end(), {"x", kKeyLeft, "h", kKeyEsc});
  const ViewRun run = RunView(cubic, keys);
  EXPECT_EQ(run.At(25, 56, 17), std::string(17, ' '));
  EXPECT_EQ(run.events, (std::vector<std::string>{"bell", "bell"}));
}

TEST(RunModelView, ShowsNothingBeforeTheFirstKey) {
  ProgramState cubic =
      SimulatedState(CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4, 4, 4}, {90, 90, 90});
  const ViewRun run = RunView(cubic, {kKeyEnd});
  EXPECT_EQ(run.At(25, 56, 17), std::string(17, ' '));
  EXPECT_EQ(run.fb.GetPixel(357, 240), 10);  // the cross at the start position
  EXPECT_EQ(run.fb.GetPixel(353, 240), 10);
  EXPECT_EQ(run.fb.GetPixel(357, 236), 10);
}

TEST(RunModelView, ShowsThePercentageOfASpotAboveTheDetectionLevel) {
  ProgramState state =
      SimulatedState(CrystalSystem::kCubic, BravaisLattice::kPrimitive, {4, 4, 4}, {90, 90, 90});
  state.intensity_mode = IntensityMode::kWithIntensities;
  const int32_t centre = SpotNumberOf(state.work.spot_map.Get(540, 180));
  // 25 of a maximum of 200 is 12.5 %, a value that floats hold exactly, so the later run can set
  // the detection level to precisely the same number.
  state.work.intensities.Set(centre, 25.0f);
  state.levels.max_intensity = 200.0f;
  state.levels.detection = 5.0f;
  state.levels.saturation = 50.0f;
  std::vector<std::string> keys = KeysToTheCentre();
  keys.push_back(kKeyEnd);
  const ViewRun run = RunView(state, keys);
  EXPECT_EQ(run.At(25, 56, 17), "   1  0  0       ");
  // " 12.5 %": L = 5, column (17 - 7) / 2 + 55 = 60.
  EXPECT_EQ(run.At(26, 56, 17), "     12.5 %      ");
  // 12.5 % lies above 5 + 45/11 and not above 5 + 2 * 45/11: the grey 4.
  EXPECT_EQ(run.fb.GetPixel(180, 239), 4);

  state.levels.detection = 12.5f;  // at the detection level: neither drawn nor reported
  // The map still holds the code of the spot, yet its indices are hidden along with the
  // percentage: what is not drawn is not reported.
  const ViewRun hidden = RunView(state, keys);
  EXPECT_EQ(hidden.At(25, 56, 17), std::string(17, ' '));
  EXPECT_EQ(hidden.At(26, 56, 17), std::string(17, ' '));
  EXPECT_EQ(hidden.fb.GetPixel(180, 239), 0);
}

// ---------------------------------------------------------------------------------------------
// Through the whole program: simulate, answer the questions, look up the model, walk to the
// centre spot.

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

TEST(ModelViewSession, ReadsTheIndicesOfTheCentreSpotInThreeAndFourIndexForm) {
  const std::string to_the_model = "N S i 5<Enter> ";
  const std::string after_pattern = " 0<Enter> 0<Enter> 0<Enter> N N Y " + Repeat("<Left>", 88);
  const SessionResult cubic =
      RunSession(to_the_model + "1<Enter> 0<Enter> 0<Enter>" + after_pattern,
                 {{"XTALULT.ORN", "1,1,4,4,4,90,90,90,3\r\n"}});
  // Status 3 means that the keys ran out. No End is sent, so the session stops inside the view and
  // the field is still on the screen to be read.
  EXPECT_EQ(cubic.status, 3);
  EXPECT_EQ(cubic.At(25, 56, 17), "   1  0  0       ");
  // The digits of 1 0 0 stand in columns 59, 62 and 65, the third, sixth and ninth characters
  // counted from column 57.
  EXPECT_EQ(cubic.ColoursAt(25, 57, 9), "..f..f..f");  // white
  // Hexagonal: h, k, then l (the third index is shown, not asked).
  const SessionResult hexagonal =
      RunSession(to_the_model + "1<Enter> 0<Enter> 0<Enter>" + after_pattern,
                 {{"XTALULT.ORN", "5,1,3.2,3.2,5.2,120,90,90,3\r\n"}});
  EXPECT_EQ(hexagonal.status, 3);
  EXPECT_EQ(hexagonal.At(25, 56, 17), "   1  0 -1  0    ");
  // One step further left the cursor leaves the spot and the field is blanked; End leaves the
  // view and the next outer pass asks again.
  const SessionResult beside =
      RunSession(to_the_model + "1<Enter> 0<Enter> 0<Enter>" + after_pattern + "<Left>",
                 {{"XTALULT.ORN", "1,1,4,4,4,90,90,90,3\r\n"}});
  EXPECT_EQ(beside.At(25, 56, 17), std::string(17, ' '));
  const SessionResult ended =
      RunSession(to_the_model + "1<Enter> 0<Enter> 0<Enter>" + after_pattern + "x<End>",
                 {{"XTALULT.ORN", "1,1,4,4,4,90,90,90,3\r\n"}});
  EXPECT_EQ(ended.At(14, 19, 22), "To change crystal data");
  EXPECT_EQ(std::count(ended.events.begin(), ended.events.end(), "bell"), 2);  // the pattern, the x
}

}  // namespace
