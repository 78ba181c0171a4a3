// The printed index map as a PCL byte stream, with its digit glyphs drawn from rectangles.
#include "print/index_map.h"

#include <array>
#include <cstdlib>

#include "core/pattern_window.h"
#include "crystal/index_code.h"
#include "print/pcl_commands.h"
#include "print/printed_pixels.h"

namespace backlaue {

namespace {

constexpr int kCell = 13;  // printer dots per screen pixel
constexpr int kMapColumn = 2;
constexpr int kMapRow = 100;

// A stroke of a glyph: offsets from the pen column and the pixel's origin row, width, height.
struct Stroke {
  int dx, dy, width, height;
};

// Rows 2 to 12 of the cell hold the digit, row 1 the tens mark and row 0 the overbar.
constexpr std::array<std::array<Stroke, 7>, 10> kGlyphs{{
    {{{0, 2, 1, 10}, {2, 2, 1, 10}, {1, 2, 1, 1}, {1, 12, 1, 1}}},
    {{{1, 2, 1, 11}}},
    {{{0, 2, 3, 1}, {0, 7, 3, 1}, {0, 12, 3, 1}, {2, 3, 1, 4}, {0, 8, 1, 4}}},
    {{{0, 2, 3, 1}, {0, 7, 3, 1}, {0, 12, 3, 1}, {2, 3, 1, 4}, {2, 8, 1, 4}}},
    {{{0, 2, 1, 5}, {2, 2, 1, 11}, {0, 7, 2, 1}}},
    {{{0, 2, 3, 1}, {0, 7, 3, 1}, {0, 12, 3, 1}, {0, 3, 1, 4}, {2, 8, 1, 4}}},
    {{{0, 2, 3, 1}, {0, 7, 3, 1}, {0, 12, 3, 1}, {0, 3, 1, 4}, {2, 8, 1, 4}, {0, 8, 1, 4}}},
    {{{0, 2, 3, 1}, {2, 3, 1, 10}}},
    {{{0, 2, 3, 1},
      {0, 7, 3, 1},
      {0, 12, 3, 1},
      {0, 3, 1, 4},
      {2, 8, 1, 4},
      {0, 8, 1, 4},
      {2, 3, 1, 4}}},
    {{{0, 2, 3, 1}, {0, 7, 3, 1}, {0, 12, 3, 1}, {0, 3, 1, 4}, {2, 8, 1, 4}, {2, 3, 1, 4}}},
}};

void DrawStroke(PrinterStream& out, const Stroke& stroke, int x, int y) {
  DotRectangle(out, x + stroke.dx, y + stroke.dy, stroke.width, stroke.height);
}

}  // namespace

std::string IndexLabel(int32_t code) { return " " + std::to_string(IndexCodeOfSpot(code)); }

void DrawOverbar(PrinterStream& out, int m, int x, int y) {
  if (m > 4) DotRectangle(out, x, y, 3, 1);
}

void DrawDigit(PrinterStream& out, int u, int m, int x, int y) {
  if (u >= 0 && u <= 9) {
    for (const Stroke& stroke : kGlyphs[static_cast<size_t>(u)]) {
      if (stroke.width > 0) DrawStroke(out, stroke, x, y);
    }
  }
  // The tens mark stands over the left, middle or right column of the glyph for 1, 2 or 3 tens;
  // 4 tens have no mark.
  switch (m % 5) {
    case 1:
      DrawStroke(out, {0, 1, 1, 1}, x, y);
      break;
    case 2:
      DrawStroke(out, {1, 1, 1, 1}, x, y);
      break;
    case 3:
      DrawStroke(out, {2, 1, 1, 1}, x, y);
      break;
    default:
      break;
  }
}

std::string PrintIndexMap(const WorkArrays& work, const PatternLevels& levels,
                          IntensityMode intensity_mode) {
  PrinterStream out;
  SelectPc8SymbolSet(out);
  DotRectangle(out, 1, kMapRow - 1, kCell * kWindowWidth, 1);
  DotRectangle(out, 1, kCell * kWindowHeight + kMapRow, kCell * kWindowWidth + 1, 1);

  for (const PrintedPixel& pixel : PrintedPixels(work, levels, intensity_mode)) {
    // The tens and units digits of h, k and l, as the label of the pixel shows them.
    const std::array<int, 6> digit = IndexCodeDigits(IndexCodeOfSpot(pixel.code));
    const int origin_x = (pixel.x - kWindowLeft) * kCell + kMapColumn;
    const int origin_y = (pixel.y - kWindowTop) * kCell + kMapRow;
    int pen = origin_x;
    for (size_t pair = 0; pair < 3; ++pair) {
      pen += pair == 0 ? 1 : 4;
      const int m = digit[2 * pair];
      const int u = digit[2 * pair + 1];
      DrawOverbar(out, m, pen, origin_y);
      DrawDigit(out, u, m, pen, origin_y);
    }
  }

  EjectPage(out);
  return out.bytes();
}

}  // namespace backlaue
