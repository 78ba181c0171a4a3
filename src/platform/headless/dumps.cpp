// Reading text back from the pixels.
#include "platform/headless/dumps.h"

#include <array>
#include <map>

#include "platform/font.h"

namespace backlaue {

namespace {

using GlyphBits = std::array<uint8_t, 16>;

// Printable ASCII only, the first code point of a shape winning, so that look-alike Latin-1
// glyphs never replace the character a dialogue wrote.
const std::map<GlyphBits, char>& GlyphLookup() {
  static const std::map<GlyphBits, char> lookup = [] {
    std::map<GlyphBits, char> table;
    for (int c = 33; c <= 126; ++c)
      table.emplace(kFontGlyphs[static_cast<size_t>(c)], static_cast<char>(c));
    return table;
  }();
  return lookup;
}

struct CellReading {
  char ch = ' ';
  int colour = -1;  // -1: blank or not a character
};

CellReading ReadCell(const Framebuffer& fb, int row, int column) {
  const int x0 = column * kCellWidth, y0 = row * kCellHeight;
  int colour = 0;
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const int p = fb.GetPixel(x0 + x, y0 + y);
      if (p == 0) continue;
      if (colour != 0 && p != colour) return {};
      colour = p;
    }
  }
  if (colour == 0) return {};
  GlyphBits bits{};
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (fb.GetPixel(x0 + x, y0 + y) == colour)
        bits[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
    }
  }
  const auto& lookup = GlyphLookup();
  const auto found = lookup.find(bits);
  if (found == lookup.end()) return {};
  return {found->second, colour};
}

}  // namespace

std::string ScreenTextDump(const Framebuffer& fb) {
  std::string text;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) text += ReadCell(fb, row, column).ch;
    text += '\n';
  }
  return text;
}

std::string ScreenColoursDump(const Framebuffer& fb) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const CellReading cell = ReadCell(fb, row, column);
      text += cell.colour < 0 ? '.' : kHex[cell.colour];
    }
    text += '\n';
  }
  return text;
}

}  // namespace backlaue
