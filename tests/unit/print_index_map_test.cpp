// Tests of the printed index map: labels, digit glyphs, overbars, tens marks and the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "print/index_map.h"
#include "support/print_test_support.h"

using namespace backlaue;

namespace {

using print_test::MakeWork;
using print_test::Rect;
using print_test::Rectangles;

// The glyph of DrawDigit (u, m) drawn into a 3 x 13 grid, row 0 (overbar) at the top.
std::array<std::string, 13> GlyphPicture(int u, int m) {
  PrinterStream out;
  DrawOverbar(out, m, 0, 0);
  DrawDigit(out, u, m, 0, 0);
  std::array<std::string, 13> rows;
  rows.fill("...");
  for (const Rect& r : Rectangles(out.bytes())) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        if (y >= 0 && y < 13 && x >= 0 && x < 3)
          rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
      }
    }
  }
  return rows;
}

TEST(IndexMap, DigitGlyphs) {
  // Rows 2 to 12 of each glyph, drawn from its rectangle list.
  const std::array<std::array<std::string, 11>, 10> kDigits{{
      {"###", "#.#", "#.#", "#.#", "#.#", "#.#", "#.#", "#.#", "#.#", "#.#", ".#."},
      {".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#."},
      {"###", "..#", "..#", "..#", "..#", "###", "#..", "#..", "#..", "#..", "###"},
      {"###", "..#", "..#", "..#", "..#", "###", "..#", "..#", "..#", "..#", "###"},
      {"#.#", "#.#", "#.#", "#.#", "#.#", "###", "..#", "..#", "..#", "..#", "..#"},
      {"###", "#..", "#..", "#..", "#..", "###", "..#", "..#", "..#", "..#", "###"},
      {"###", "#..", "#..", "#..", "#..", "###", "#.#", "#.#", "#.#", "#.#", "###"},
      {"###", "..#", "..#", "..#", "..#", "..#", "..#", "..#", "..#", "..#", "..#"},
      {"###", "#.#", "#.#", "#.#", "#.#", "###", "#.#", "#.#", "#.#", "#.#", "###"},
      {"###", "#.#", "#.#", "#.#", "#.#", "###", "..#", "..#", "..#", "..#", "###"},
  }};
  for (int u = 0; u <= 9; ++u) {
    const auto picture = GlyphPicture(u, 0);
    EXPECT_EQ(picture[0], "...") << "digit " << u;
    EXPECT_EQ(picture[1], "...") << "digit " << u;
    for (size_t row = 0; row < 11; ++row) {
      EXPECT_EQ(picture[row + 2], kDigits[static_cast<size_t>(u)][row])
          << "digit " << u << " row " << row + 2;
    }
  }
}

TEST(IndexMap, OverbarAndTensMark) {
  // m is the tens digit of |index|, plus 5 for a negative index: the overbar for m > 4, the mark
  // over the left, middle or right column for 1, 2 or 3 tens, none for 0 and 4 tens.
  const std::array<std::pair<const char*, const char*>, 10> kMarks{{
      {"...", "..."},
      {"...", "#.."},
      {"...", ".#."},
      {"...", "..#"},
      {"...", "..."},
      {"###", "..."},
      {"###", "#.."},
      {"###", ".#."},
      {"###", "..#"},
      {"###", "..."},
  }};
  for (int m = 0; m <= 9; ++m) {
    const auto picture = GlyphPicture(1, m);
    EXPECT_EQ(picture[0], kMarks[static_cast<size_t>(m)].first) << "m " << m;
    EXPECT_EQ(picture[1], kMarks[static_cast<size_t>(m)].second) << "m " << m;
  }
}

TEST(IndexMap, LabelsOfSpotCodes) {
  struct Case {
    int64_t code;
    const char* label;
  };
  const std::vector<Case> cases = {
      {SpotCode(5, 1, -2, 0), " 1015200"},
      {SpotCode(-2146, 1, -2, 0), " 1015200"},  // a negative spot number gives the same label
      {SpotCode(-2100, -12, 0, 7), " 1620007"},
      {SpotCode(17, 39, -45, -3), " 1399553"},
      {0, " 1000000"},          // a pixel without a spot
      {INT32_MIN, " 1483648"},  // no overflow at the edge of 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(IndexLabel(static_cast<int32_t>(c.code)), c.label) << c.code;
}

TEST(PrintIndexMap, OneTwoBarZeroAtTheFirstPixel) {
  const WorkArrays work = MakeWork({{450, 60, -2146, 1, -2, 0}});
  const std::string job = PrintIndexMap(work, {}, IntensityMode::kWithoutIntensities);
  ASSERT_EQ(job.rfind("\x1b(10U", 0), 0u);
  ASSERT_GE(job.size(), 7u);
  EXPECT_EQ(job.substr(job.size() - 7), "\x1b&l0H\r\n");
  // Pixel origin (2, 100); the glyphs stand at columns 3, 7 and 11.
  const std::vector<Rect> expected = {
      {1, 99, 2353, 1}, {1, 3233, 2354, 1},  // lines
      {4, 102, 1, 11},                       // 1
      {7, 100, 3, 1},                        // overbar
      {7, 102, 3, 1},   {7, 107, 3, 1},     {7, 112, 3, 1},  {9, 103, 1, 4},  {7, 108, 1, 4},  // 2
      {11, 102, 1, 10}, {13, 102, 1, 10},   {12, 102, 1, 1}, {12, 112, 1, 1},                  // 0
  };
  EXPECT_EQ(Rectangles(job), expected);
}

TEST(PrintIndexMap, MinusTwelveHasOverbarAndTensMark) {
  const WorkArrays work = MakeWork({{451, 61, 3, -12, 0, 7}});
  // Pixel origin (15, 113); glyphs at 16, 20 and 24.
  const std::vector<Rect> expected = {
      {1, 99, 2353, 1}, {1, 3233, 2354, 1}, {16, 113, 3, 1},  // overbar
      {16, 115, 3, 1},  {16, 120, 3, 1},    {16, 125, 3, 1}, {18, 116, 1, 4}, {16, 121, 1, 4},  // 2
      {16, 114, 1, 1},                                                         // one ten
      {20, 115, 1, 10}, {22, 115, 1, 10},   {21, 115, 1, 1}, {21, 125, 1, 1},  // 0
      {24, 115, 3, 1},  {26, 116, 1, 10},                                      // 7
  };
  EXPECT_EQ(Rectangles(PrintIndexMap(work, {}, IntensityMode::kWithoutIntensities)), expected);
}

TEST(PrintIndexMap, LabelsFollowThePrintedPixels) {
  // Two neighbouring pixels of one spot get two overlapping labels; with intensities a spot
  // not above the detection level gets none.
  WorkArrays work = MakeWork(
      {{600, 200, 9, 1, 1, 1, 2.0f}, {601, 200, 9, 1, 1, 1, 2.0f}, {610, 250, 10, 2, 0, 0, 0.1f}});
  const PatternLevels levels{.max_intensity = 2.0f, .detection = 10.0f, .saturation = 60.0f};
  const auto origins = [](const std::string& job) {
    std::vector<Rect> firsts;  // the stroke of the first "1" of each label
    for (const Rect& r : Rectangles(job)) {
      if (r.width == 1 && r.height == 11) firsts.push_back(r);
    }
    return firsts;
  };
  // Digit 1 of the first pair at (x0 + 2, y0 + 2): x0 = (x - 450) * 13 + 2, y0 = (y - 60) * 13 +
  // 100.
  EXPECT_EQ(origins(PrintIndexMap(work, levels, IntensityMode::kWithIntensities)),
            (std::vector<Rect>{{1954, 1922, 1, 11},
                               {1958, 1922, 1, 11},
                               {1962, 1922, 1, 11},
                               {1967, 1922, 1, 11},
                               {1971, 1922, 1, 11},
                               {1975, 1922, 1, 11}}));
  // Without intensities every coded pixel is labelled: the weak spot's 2 0 0 begins with the top
  // bar of its 2 at (x0 + 1, y0 + 2).
  const auto has_rect = [](const std::string& job, const Rect& wanted) {
    const std::vector<Rect> rects = Rectangles(job);
    return std::find(rects.begin(), rects.end(), wanted) != rects.end();
  };
  const Rect weak_two{2083, 2572, 3, 1};
  EXPECT_TRUE(has_rect(PrintIndexMap(work, levels, IntensityMode::kWithoutIntensities), weak_two));
  EXPECT_FALSE(has_rect(PrintIndexMap(work, levels, IntensityMode::kWithIntensities), weak_two));
  EXPECT_EQ(origins(PrintIndexMap(work, levels, IntensityMode::kWithoutIntensities)).size(), 6u);
}

}  // namespace
