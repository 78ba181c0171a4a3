// Reading back the text that the film view draws in the console font, as a person reads it off
// the picture: its status line above all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/film_window.h"
#include "platform/font.h"
#include "platform/rgb_canvas.h"

namespace backlaue {

// The status line's colours and height in the film view.
inline constexpr uint32_t kTestStatusBack = 0x101830u;
inline constexpr uint32_t kTestStatusText = 0xE0E0E0u;
inline constexpr int kTestStatusHeight = 20;

// The characters of `cells` glyph cells from (x, y) rightwards: in each, the printable character
// whose glyph has exactly the cell's pixels of `colour`; a blank for a cell without any, '?' for
// one that no glyph matches. Blanks at the end are dropped.
inline std::string PictureText(const RgbPicture& picture, int x, int y, int cells,
                               uint32_t colour) {
  std::string text;
  for (int cell = 0; cell < cells; ++cell) {
    std::array<uint8_t, kGlyphHeight> rows{};
    bool any = false;
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        const int px = x + cell * kGlyphWidth + c, py = y + r;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        if (picture.pixels[static_cast<size_t>(py) * picture.width + px] == colour) {
          rows[static_cast<size_t>(r)] |= static_cast<uint8_t>(0x80 >> c);
          any = true;
        }
      }
    }
    char found = any ? '?' : ' ';
    for (int ch = 33; any && ch < 256 && found == '?'; ++ch) {
      if (ch == 127) continue;
      bool same = true;
      for (int r = 0; r < kGlyphHeight && same; ++r)
        same = kFontGlyphs[static_cast<size_t>(ch)][static_cast<size_t>(r)] ==
               rows[static_cast<size_t>(r)];
      if (same) found = static_cast<char>(ch);
    }
    text += found;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The lines of the film view's status band, top first: the message, which goes on above the
// bottom line when it is long, and on the bottom line the read-out at the right.
inline std::vector<std::string> StatusLines(const RgbPicture& picture) {
  const auto back = [&](int y) {
    return y >= 0 && picture.pixels[static_cast<size_t>(y) * picture.width] == kTestStatusBack;
  };
  int top = picture.height - kTestStatusHeight;
  while (back(top - kTestStatusHeight) && back(top - 1)) top -= kTestStatusHeight;
  std::vector<std::string> lines;
  const int glyph_top = (kTestStatusHeight - kGlyphHeight) / 2;
  for (int y = top; y + kTestStatusHeight <= picture.height; y += kTestStatusHeight) {
    lines.push_back(
        PictureText(picture, 4, y + glyph_top, (picture.width - 4) / kGlyphWidth, kTestStatusText));
  }
  return lines;
}

// The read-out at the right end of the bottom line, read on its own grid of glyphs, which ends
// 4 pixels from the right edge.
inline std::string StatusReadout(const RgbPicture& picture) {
  const int cells = (picture.width - 4) / kGlyphWidth;
  const int x = picture.width - 4 - cells * kGlyphWidth;
  const std::string line = PictureText(
      picture, x, picture.height - kTestStatusHeight + (kTestStatusHeight - kGlyphHeight) / 2,
      cells, kTestStatusText);
  // The read-out stands after the last run of three blanks.
  const size_t gap = line.rfind("   ");
  return gap == std::string::npos ? line : line.substr(line.find_first_not_of(' ', gap));
}

// Every line of the status band joined by blanks: the whole message as a person reads it.
inline std::string StatusText(const RgbPicture& picture) {
  std::string text;
  for (const std::string& line : StatusLines(picture)) text += (text.empty() ? "" : " ") + line;
  return text;
}

}  // namespace backlaue
