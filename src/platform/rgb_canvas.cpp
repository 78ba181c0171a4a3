// Drawing on true-colour pictures: rectangles, lines, circles, crosses and console-font text.
#include "platform/rgb_canvas.h"

#include <algorithm>
#include <cstdlib>

#include "platform/font.h"

namespace backlaue {

namespace {
// Draws straight into a picture's pixel array, which is stored row by row. Lines, circles and text
// set their pixels through Plot, which drops those outside the picture, and a cross is two lines.
// Rectangles bypass Plot: they limit their corners first and then fill a span in each row.
void Plot(RgbPicture& p, int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  p.pixels[static_cast<size_t>(y) * p.width + x] = colour;
}
// Lines far outside the picture are cut to a box around it first, so that a huge coordinate
// costs no more than a short line.
constexpr int kFar = 1 << 15;
}  // namespace

void FillRect(RgbPicture& picture, int x0, int y0, int x1, int y1, uint32_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, picture.width - 1);
  y1 = std::min(y1, picture.height - 1);
  for (int y = y0; y <= y1; ++y) {
    uint32_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    // The right corner belongs to the rectangle but std::fill stops before its end, hence the + 1:
    // columns 2 to 5 are four pixels.
    std::fill(row + x0, row + x1 + 1, colour);
  }
}

void DrawLine(RgbPicture& picture, int x0, int y0, int x1, int y1, uint32_t colour) {
  // One end coordinate beyond kFar leaves the whole line undrawn, so the loop below plots at most
  // 65537 points.
  if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) > kFar) return;
  // Bresenham.
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // From (0, 0) to (3, 1) the error starts at 3 - 1 = 2 and the points are (0, 0), (1, 0), (2, 1),
  // (3, 1).
  int error = dx + dy;
  for (;;) {
    Plot(picture, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void DrawCircle(RgbPicture& picture, int cx, int cy, int radius, uint32_t colour) {
  if (radius < 0 || radius > kFar) return;
  if (cx + radius < 0 || cy + radius < 0 || cx - radius >= picture.width ||
      cy - radius >= picture.height)
    return;
  // Midpoint circle: eight octants from one.
  int x = radius, y = 0, error = 1 - radius;
  while (x >= y) {
    for (const auto& [px, py] :
         {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}}) {
      Plot(picture, cx + px, cy + py, colour);
    }
    ++y;
    // The sign decides whether x steps inwards: radius 3 starts at -2 and gives (3, 0), (3, 1),
    // (2, 2) before y passes x.
    if (error < 0) {
      error += 2 * y + 1;
    } else {
      --x;
      error += 2 * (y - x) + 1;
    }
  }
}

void DrawCross(RgbPicture& picture, int cx, int cy, int arm, uint32_t colour) {
  DrawLine(picture, cx - arm, cy, cx + arm, cy, colour);
  DrawLine(picture, cx, cy - arm, cx, cy + arm, colour);
}

int DrawText(RgbPicture& picture, int x, int y, std::string_view text, uint32_t colour) {
  for (const char ch : text) {
    // Without the cast, Latin-1 characters from 128 up could become negative indexes where char is
    // signed.
    const auto& glyph = kFontGlyphs[static_cast<unsigned char>(ch)];
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        if (glyph[static_cast<size_t>(r)] & (0x80 >> c)) Plot(picture, x + c, y + r, colour);
      }
    }
    x += kGlyphWidth;
  }
  return x;
}

}  // namespace backlaue
