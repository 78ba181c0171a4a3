// Drawing on true-colour pictures: rectangles, lines, circles, crosses and console-font text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/film_window.h"

namespace backlaue {

// Everything is clipped to the picture; coordinates may lie anywhere.
void FillRect(RgbPicture& picture, int x0, int y0, int x1, int y1,
              uint32_t colour);  // inclusive corners
void DrawLine(RgbPicture& picture, int x0, int y0, int x1, int y1, uint32_t colour);
void DrawCircle(RgbPicture& picture, int cx, int cy, int radius, uint32_t colour);
// A plus-shaped cross of arms `arm` pixels long.
void DrawCross(RgbPicture& picture, int cx, int cy, int arm, uint32_t colour);

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
// Latin-1 text in the 8 x 16 console font with its top-left at (x, y); only the glyph's pixels
// are set. Returns the x after the text.
int DrawText(RgbPicture& picture, int x, int y, std::string_view text, uint32_t colour);

}  // namespace backlaue
