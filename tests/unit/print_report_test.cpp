// Tests of the printed pattern report: insets, frame, pattern squares, header, legend, picture.
#include <gtest/gtest.h>

#include "print/pattern_report.h"
#include "support/print_test_support.h"

using namespace backlaue;

namespace {

using print_test::MakeWork;
using print_test::Rect;
using print_test::Rectangles;
using print_test::TestSpot;

// The state of one report; Run() makes the job.
struct Report {
  // Left default-built here, so each test that makes a Report assigns a crystal before it calls
  // Run().
  CrystalDefinition crystal;
  KindOfWork kind_of_work = KindOfWork::kSimulation;
  IntensityMode intensity_mode = IntensityMode::kWithoutIntensities;
  // The simulation header prints the plane as " 1   1   0 " and the rotations as 10, -2.5 and 0,
  // which covers a positive, a negative fractional and a zero angle.
  SimulationInputs simulation{
      .max_index = 15, .plane = {1, 1, 0}, .rotations = {10.0f, -2.5f, 0.0f}};
  // Of these settings the expected headers show max_test_index alone, as "Max. test index= 5" in
  // an identification report.
  SearchSettings search{.max_test_index = 5, .angular_tolerance = 1.0f, .index_tolerance = 0.1f};
  WorkArrays work;
  PatternLevels levels;
  std::string title = "Al 110";
  // Each entry packs one picture dot as column * 1000 + line. Left empty, it adds nothing to the
  // job.
  std::vector<double> picture;

  // Hands over the fields as they stand at the call, so a test must finish its assignments first.
  // Being const, it leaves the Report ready for another run.
  std::string Run() const {
    return PrintReport({.crystal = crystal,
                        .kind_of_work = kind_of_work,
                        .intensity_mode = intensity_mode,
                        .simulation = simulation,
                        .search = search,
                        .work = work,
                        .levels = levels,
                        .title = title,
                        .picture = picture});
  }
};

// A cubic cell has one free length, so the header shows a single "Parameter a= 4.05" line and no
// angles. The last number, 3, is printed as "Distance 3 cm".
CrystalDefinition Cubic() {
  return {CrystalSystem::kCubic,
          BravaisLattice::kFaceCentred,
          {4.05f, 4.05f, 4.05f},
          {90, 90, 90},
          3.0f};
}

// The bytes between two markers of the job (both included).
std::string Between(const std::string& job, const std::string& from, const std::string& to) {
  const size_t begin = job.find(from);
  // The search for the end marker starts at the first marker, so an earlier copy of it in the job
  // does not count. If the first marker is absent the search runs from 0, and the next line
  // discards its result.
  const size_t end = job.find(to, begin == std::string::npos ? 0 : begin);
  // A missing marker turns into readable text, so the caller's comparison fails and shows the
  // cause; substr would throw if begin were npos.
  if (begin == std::string::npos || end == std::string::npos) return "<not found>";
  return job.substr(begin, end + to.size() - begin);
}

// Lines one dot thick just outside the pattern window, which covers x 300 to 1385 and y 300 to
// 1745, that is 181 by 241 cells of 6 dots.
const std::vector<Rect> kFrame = {
    {299, 299, 1086, 1}, {299, 299, 1, 1446}, {1386, 299, 1, 1447}, {299, 1746, 1087, 1}};
// One square for each inset i from 0 to 5, with side 6 - i at x = 300 + 13 * i and y = 1800 + i.
// The bottom edges therefore all end at 1806: for i = 2, 1802 + 4.
const std::vector<Rect> kLegend = {{300, 1800, 6, 6}, {313, 1801, 5, 5}, {326, 1802, 4, 4},
                                   {339, 1803, 3, 3}, {352, 1804, 2, 2}, {365, 1805, 1, 1}};

// The rectangles of the enlarged window (inside the frame) in the order they were written.
std::vector<Rect> PatternRects(const std::string& job) {
  std::vector<Rect> rects;
  for (const Rect& r : Rectangles(job)) {
    // The half-open bounds drop the frame lines at 299, 1386 and 1746 and the legend from y 1800
    // on. Only the top left corner of a rectangle is tested, and the written order is kept so that
    // callers can check the scan order.
    if (r.x >= 300 && r.x < 1386 && r.y >= 300 && r.y < 1746) rects.push_back(r);
  }
  return rects;
}

// The inset is what a 6-dot square loses from its side, so the side is min(g + 1, 6). At 59.9 %
// with levels 10 and 60, S is 10 and g is 4, which gives inset 1 and a 5-dot square.
TEST(SpotInset, BandsOfTheLevels) {
  struct Case {
    float percent, detection, saturation;
    IntensityMode mode;
    int inset;
  };
  // S = (saturation - detection) / 5; g = floor((p - detection) / S); inset 6 - min(g + 1, 6).
  const std::vector<Case> cases = {
      {100, 10, 60, IntensityMode::kWithIntensities, 0},    // g = 9
      {60, 10, 60, IntensityMode::kWithIntensities, 0},     // g = 5
      {59.9f, 10, 60, IntensityMode::kWithIntensities, 1},  // g = 4
      {20, 10, 60, IntensityMode::kWithIntensities, 4},     // g = 1
      {19.9f, 10, 60, IntensityMode::kWithIntensities, 5},  // g = 0
      {10.5f, 10, 60, IntensityMode::kWithIntensities,
       5},                                               // just above detection: the 1-dot square
      {50, 0, 100, IntensityMode::kWithIntensities, 3},  // S = 20, g = 2
      {80, 30, 30, IntensityMode::kWithIntensities, 0},  // S = 0: full squares
      {0, 0, 0, IntensityMode::kWithIntensities, 0},     // levels never set
      {10.5f, 10, 60, IntensityMode::kWithoutIntensities, 0},
  };
  for (const Case& c : cases) {
    const PatternLevels levels{
        .max_intensity = 1.0f, .detection = c.detection, .saturation = c.saturation};
    EXPECT_EQ(SpotInset(c.percent, levels, c.mode), c.inset)
        << c.percent << "% with levels " << c.detection << " / " << c.saturation;
  }
}

// The job is empty of spots here, so this pins what surrounds them: the opening command at byte 0,
// then the frame, and the eject command as the last 7 bytes.
TEST(PrintReport, FrameFirstAndEjectLast) {
  Report report;
  report.crystal = Cubic();
  const std::string job = report.Run();
  ASSERT_EQ(job.rfind("\x1b(10U", 0), 0u);
  // Guards the substr below, where size() - 7 would wrap round for a shorter job.
  ASSERT_GE(job.size(), 7u);
  EXPECT_EQ(job.substr(job.size() - 7), "\x1b&l0H\r\n");
  const std::vector<Rect> rects = Rectangles(job);
  // Without four rectangles the iterator range below would run past the end of the vector.
  ASSERT_GE(rects.size(), 4u);
  EXPECT_EQ(std::vector<Rect>(rects.begin(), rects.begin() + 4), kFrame);
}

// The spots are handed over in reverse scan order, so the expected list proves that the output is
// sorted by y and then by x. Pixel (630, 300) lands at (180 * 6 + 300, 240 * 6 + 300) = (1380,
// 1740), the last cell of the window.
TEST(PrintReport, SpotsScannedRowByRowAtTheirCells) {
  Report report;
  report.crystal = Cubic();
  report.work =
      MakeWork({{630, 300, -2146, 1, 0, 0}, {451, 60, -2145, 1, 1, 1}, {450, 61, -2144, 0, 0, 1}});
  // Cell of pixel (x, y): ((x - 450) * 6 + 300, (y - 60) * 6 + 300).
  EXPECT_EQ(PatternRects(report.Run()),
            (std::vector<Rect>{{306, 300, 6, 6}, {300, 306, 6, 6}, {1380, 1740, 6, 6}}));
}

TEST(PrintReport, EmptyPatternKeepsFrameHeaderLegendAndPicture) {
  Report report;
  report.crystal = Cubic();
  report.intensity_mode = IntensityMode::kWithIntensities;
  report.levels = {.max_intensity = 2.0f, .detection = 10.0f, .saturation = 60.0f};
  report.work = MakeWork({{500, 100, -2146, 1, 1, 1, 0.1f}});  // 5 %: below detection
  report.picture = {450100, 450300, 500201, 400000};
  const std::string job = report.Run();
  std::vector<Rect> expected = kFrame;
  expected.insert(expected.end(), kLegend.begin(), kLegend.end());
  // Picture pixel v: (1010 + floor(v / 1000), 1548 + v mod 1000), lines below 201 left out.
  expected.insert(expected.end(), {{1460, 1648, 1, 1}, {1510, 1749, 1, 1}, {1410, 1548, 1, 1}});
  // The whole list is compared, so a square printed for the 5 % spot would show up between the
  // frame and the legend.
  EXPECT_EQ(Rectangles(job), expected);
  EXPECT_NE(job.find("Al 110\r\n"), std::string::npos);
  EXPECT_NE(job.find("Detec. Level= 10 %\r\n"), std::string::npos);
}

// With equal levels the band width S is 0 and cannot divide, so printed spots get full squares.
// The detection level still filters: 35, 80 and 100 % pass the 30 % level.
TEST(PrintReport, SaturationEqualToDetectionGivesFullSquares) {
  Report report;
  report.crystal = Cubic();
  report.intensity_mode = IntensityMode::kWithIntensities;
  report.levels = {.max_intensity = 10.0f, .detection = 30.0f, .saturation = 30.0f};
  report.work = MakeWork({{450, 60, -2146, 1, 0, 0, 3.5f},
                          {460, 60, -2145, 1, 1, 0, 8.0f},
                          {470, 60, -2144, 1, 1, 1, 10.0f},
                          {480, 60, -2143, 2, 1, 1, 2.0f}});  // 20 %: not printed
  EXPECT_EQ(PatternRects(report.Run()),
            (std::vector<Rect>{{300, 300, 6, 6}, {360, 300, 6, 6}, {420, 300, 6, 6}}));
}

// A reduced square is moved by half its inset, rounded down. At 10.5 % the inset is 5, so the dot
// sits 2 inside cell (306, 360), at (308, 362); at 30 % the inset is 3 and the shift 1.
TEST(PrintReport, TenAndSixtyPercentLevels) {
  Report report;
  report.crystal = Cubic();
  report.intensity_mode = IntensityMode::kWithIntensities;
  report.levels = {.max_intensity = 4.0f, .detection = 10.0f, .saturation = 60.0f};
  report.work = MakeWork({{450, 60, -2146, 1, 0, 0, 4.0f},    // 100 %: g = 9, full square
                          {451, 70, -2145, 1, 1, 0, 0.42f},   // 10.5 %: 1 x 1 in the middle
                          {452, 80, -2144, 1, 1, 1, 1.2f},    // 30 %: g = 2, 3 x 3 at +1
                          {453, 90, -2143, 2, 1, 1, 0.2f}});  // 5 %: not printed
  EXPECT_EQ(PatternRects(report.Run()),
            (std::vector<Rect>{{300, 300, 6, 6}, {308, 362, 1, 1}, {313, 421, 3, 3}}));
}

// The extra third index is the negative sum of the first two: {-1, 2, 3} prints -(-1 + 2) = -1 in
// third place. A positive index has a blank where the minus sign would stand.
TEST(PrintReport, PlaneLineHasFourIndicesInTheHexagonalSystem) {
  struct Case {
    CrystalSystem system;
    std::array<int16_t, 3> plane;
    std::string line;
  };
  const std::vector<Case> cases = {
      {CrystalSystem::kCubic, {1, 1, 0}, " 1   1   0 "},
      {CrystalSystem::kTetragonal, {-1, 2, 3}, "-1   2   3 "},
      {CrystalSystem::kHexagonal, {1, 0, 2}, " 1   0  -1   2 "},
      {CrystalSystem::kHexagonal, {-1, 2, 3}, "-1   2  -1   3 "},
  };
  for (const Case& c : cases) {
    Report report;
    report.crystal = {c.system,
                      BravaisLattice::kPrimitive,
                      {3.0f, 3.0f, 5.0f},
                      {c.system == CrystalSystem::kHexagonal ? 120.0f : 90.0f, 90, 90},
                      3.0f};
    report.simulation.plane = c.plane;
    // The plane line has no CR LF, so the cursor command for row 460 follows its last blank
    // directly.
    EXPECT_EQ(Between(report.Run(), "\x1b*p 420 Y", "\x1b*p 460 Y"),
              "\x1b*p 420 Y" + c.line + "\x1b*p 1396 X\x1b*p 460 Y")
        << "system " << CodeOf(c.system);
  }
}

TEST(PrintReport, SimulationHeaderWithIntensities) {
  Report report;
  report.crystal = Cubic();
  report.intensity_mode = IntensityMode::kWithIntensities;
  report.levels = {.max_intensity = 1.0f, .detection = 10.0f, .saturation = 60.0f};
  const std::string job = report.Run();
  // The title's CR LF has reset the column count. The 3 command bytes need 11 blanks to reach
  // column 14; " 15 " then ends at column 18, and 10 more blanks reach 28.
  const std::string header15 =
      "\x1b(s" + std::string(11, ' ') + " 15 " + std::string(10, ' ') + "V";
  // The lines are in the order they are written, not by height on the page: row 940 comes before
  // rows 860 and 900.
  const std::string expected = "Al 110\r\n" + header15 +
                               "\x1b*p 1396 X\x1b*p 340 YCubic\r\n"
                               "\x1b*p 1396 X\x1b*p 380 YFace centered\r\n"
                               "\x1b*p 1396 X\x1b*p 420 Y 1   1   0 "
                               "\x1b*p 1396 X\x1b*p 460 YDistance 3 cm\r\n"
                               "\x1b*p 1396 X\x1b*p 500 YRotation alpha  10 \xf8\r\n"
                               "\x1b*p 1396 X\x1b*p 540 YRotation beta -2.5 \xf8\r\n"
                               "\x1b*p 1396 X\x1b*p 580 YRotation gamma  0 \xf8\r\n"
                               "\x1b*p 1396 X\x1b*p 620 YParameter a= 4.05 \r\n"
                               "\x1b*p 1396 X\x1b*p 940 YMax. sim. index= 15 "
                               "\x1b*p 1396 X\x1b*p 860 YDetec. Level= 10 %\r\n"
                               "\x1b*p 1396 X\x1b*p 900 YSatur. Level= 60 %\r\n"
                               "\x1b*p 300 X";  // the legend follows
  EXPECT_EQ(Between(job, "Al 110\r\n", "\x1b*p 300 X"), expected);
  // The title command: cursor (299, 200), then the 20-point height, whose zones count every byte
  // written since the job began (no line has ended before it).
  const size_t title = job.find("\x1b*p 299 X\x1b*p 200 Y\x1b(s");
  ASSERT_NE(title, std::string::npos);
  const size_t column = title + 18 + 3;
  // Fills up to the next multiple of 14 and is never zero: a column already on a multiple gets 14
  // blanks.
  const size_t first = 14 - column % 14;
  const size_t second = 14 - (column + first + 4) % 14;
  // The length adds up the 3 command bytes, both runs of blanks, the 4 bytes of " 20 ", the V and
  // the 8 bytes of the title with its CR LF.
  EXPECT_EQ(job.substr(title + 18, 3 + first + 4 + second + 1 + 8),
            "\x1b(s" + std::string(first, ' ') + " 20 " + std::string(second, ' ') + "VAl 110\r\n");
}

TEST(PrintReport, IdentificationHeaderOfATriclinicCrystal) {
  Report report;
  // The angles are stored in the order ab, ac, bc but printed as ac, ab, bc, so three different
  // values reveal a swap.
  report.crystal = {CrystalSystem::kTriclinic,
                    BravaisLattice::kPrimitive,
                    {5.0f, 6.0f, 7.0f},
                    {95.0f, 100.5f, 80.0f},
                    4.5f};
  // Identification drops the plane and rotation lines, and rows 500 and 540, which held alpha and
  // beta, now carry the two index limits.
  report.kind_of_work = KindOfWork::kIdentification;
  report.simulation.max_index = 8;
  const std::string expected =
      "\x1b*p 1396 X\x1b*p 340 YTriclinic\r\n"
      "\x1b*p 1396 X\x1b*p 380 YPrimitive\r\n"
      "\x1b*p 1396 X\x1b*p 460 YDistance 4.5 cm\r\n"
      "\x1b*p 1396 X\x1b*p 620 YParameter a= 5 \r\n"
      "\x1b*p 1396 X\x1b*p 660 YParameter b= 6 \r\n"
      "\x1b*p 1396 X\x1b*p 700 YParameter c= 7 \r\n"
      "\x1b*p 1396 X\x1b*p 740 YAngle ac= 100.5 \xf8\r\n"
      "\x1b*p 1396 X\x1b*p 780 YAngle ab= 95 \xf8\r\n"
      "\x1b*p 1396 X\x1b*p 820 YAngle bc= 80 \xf8\r\n"
      "\x1b*p 1396 X\x1b*p 500 YMax. sim. index= 8 "
      "\x1b*p 1396 X\x1b*p 540 YMax. test index= 5 "
      "\x1b&l0H\r\n";  // no intensities, no picture: the eject follows
  EXPECT_EQ(Between(report.Run(), "\x1b*p 1396 X\x1b*p 340 Y", "\x1b&l0H\r\n"), expected);
}

// Only the free parameters of a system are printed. A tetragonal or hexagonal cell omits b, which
// equals a, and the c line moves up to row 660; a rhombohedral cell has one unnamed length and one
// angle.
TEST(PrintReport, ParameterLinesOfEverySystem) {
  struct Case {
    CrystalDefinition crystal;
    std::string lines;
  };
  const auto row = [](int y) { return "\x1b*p 1396 X\x1b*p " + std::to_string(y) + " Y"; };
  const std::vector<Case> cases = {
      {{CrystalSystem::kTetragonal, BravaisLattice::kBodyCentred, {3, 3, 5}, {90, 90, 90}, 3},
       row(620) + "Parameter a= 3 \r\n" + row(660) + "Parameter c= 5 \r\n"},
      {{CrystalSystem::kOrthorhombic, BravaisLattice::kCentredC, {3, 4, 5}, {90, 90, 90}, 3},
       row(620) + "Parameter a= 3 \r\n" + row(660) + "Parameter b= 4 \r\n" + row(700) +
           "Parameter c= 5 \r\n"},
      {{CrystalSystem::kMonoclinic, BravaisLattice::kCentredA, {3, 4, 5}, {90, 95.5f, 90}, 3},
       row(620) + "Parameter a= 3 \r\n" + row(660) + "Parameter b= 4 \r\n" + row(700) +
           "Parameter c= 5 \r\n" + row(740) + "Angle ac= 95.5 \xf8\r\n"},
      {{CrystalSystem::kHexagonal,
        BravaisLattice::kRhombohedralOnHexagonal,
        {3, 3, 9},
        {120, 90, 90},
        3},
       row(620) + "Parameter a= 3 \r\n" + row(660) + "Parameter c= 9 \r\n"},
      {{CrystalSystem::kRhombohedral, BravaisLattice::kPrimitive, {5, 5, 5}, {60, 60, 60}, 3},
       row(620) + "Parameter = 5 \r\n" + row(660) + "Angle  60 \xf8\r\n"},
  };
  for (const Case& c : cases) {
    Report report;
    report.crystal = c.crystal;
    const std::string job = report.Run();
    // Row 940, the index limit of a simulation, closes the compared stretch, so a surplus length
    // or angle line before it fails the case.
    EXPECT_EQ(Between(job, row(620), row(940)), c.lines + row(940))
        << "system " << CodeOf(c.crystal.system);
  }
}

TEST(PrintReport, SystemAndLatticeNames) {
  struct Case {
    CrystalSystem system;
    BravaisLattice lattice;
    std::string names;
  };
  const std::vector<Case> cases = {
      {CrystalSystem::kOrthorhombic, BravaisLattice::kCentredA,
       "Orthorhombic\r\n\x1b*p 1396 X\x1b*p 380 YFace {100} centered\r\n"},
      {CrystalSystem::kMonoclinic, BravaisLattice::kCentredB,
       "Monoclinic\r\n\x1b*p 1396 X\x1b*p 380 YFace {010} centered\r\n"},
      {CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal,
       "Hexagonal\r\n\x1b*p 1396 X\x1b*p 380 Ynotation for Rhombohedral\r\n"},
      {CrystalSystem::kTetragonal, BravaisLattice::kBodyCentred,
       "Tetragonal\r\n\x1b*p 1396 X\x1b*p 380 YBody centered\r\n"},
  };
  for (const Case& c : cases) {
    Report report;
    // The same cell serves all systems, even the hexagonal one with 90 degrees, because the
    // comparison stops at row 420, before any length or angle is printed.
    report.crystal = {c.system, c.lattice, {3, 3, 5}, {90, 90, 90}, 3};
    EXPECT_EQ(Between(report.Run(), "\x1b*p 340 Y", "\x1b*p 420 Y"),
              "\x1b*p 340 Y" + c.names + "\x1b*p 1396 X\x1b*p 420 Y");
  }
}

}  // namespace
