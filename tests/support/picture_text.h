// Reading back the console-font text of a true-colour picture, as a person would see it: the
// film view's status line and panels.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/film_window.h"
#include "platform/font.h"

// The text in one colour along the row of cells whose top-left corners are (x0 + 8 i, y): each
// cell whose pixels of that colour form a glyph gives its character, any other cell a space.
inline std::string PictureText(const RgbPicture& picture, int x0, int y, uint32_t colour) {
  std::string text;
  for (int x = x0; x + 8 <= picture.width; x += 8) {
    std::array<uint8_t, 16> cell{};
    for (int r = 0; r < 16 && y + r < picture.height; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (picture.pixels[static_cast<size_t>(y + r) * picture.width + x + c] == colour) {
          cell[static_cast<size_t>(r)] |= static_cast<uint8_t>(0x80 >> c);
        }
      }
    }
    char shown = ' ';
    const bool blank = std::all_of(cell.begin(), cell.end(), [](uint8_t row) { return row == 0; });
    for (int ch = 33; ch < 256 && !blank; ++ch) {
      if (kFontGlyphs[static_cast<size_t>(ch)] == cell) {
        shown = static_cast<char>(ch);
        break;
      }
    }
    text += shown;
  }
  return text;
}
