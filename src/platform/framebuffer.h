// The 640 x 480 indexed picture with its 16-entry palette and 80 x 30 text grid.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace backlaue {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;  // VGA components, 0 to 63
};

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

using Palette = std::array<Rgb, 16>;

// The display's default 16-colour palette (the standard VGA text colours).
const Palette& DefaultPalette();

// A stored block of pixels, drawn back by exclusive-or.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

class Framebuffer {
 public:
  Framebuffer();

  void Clear();  // every pixel colour 0
  void SetPaletteEntry(int index, Rgb rgb);
  void SetPalette(const Palette& palette) { palette_ = palette; }
  const Palette& palette() const { return palette_; }

  // Rectangles are inclusive and clipped to the screen.
  void Fill(int x1, int y1, int x2, int y2, int colour);
  void Outline(int x1, int y1, int x2, int y2, int colour);
  void SetPixel(int x, int y, int colour);
  int GetPixel(int x, int y) const;  // 0 outside the screen

  PixelImage CopyImage(int x1, int y1, int x2, int y2) const;
  void XorImage(int x, int y, const PixelImage& image);  // upper-left corner at (x, y)

  // Text at row, column (both from 1) in a colour on black cells; the text cursor moves after it.
  // Characters beyond column 80 are not drawn.
  void WriteText(int row, int column, int colour, std::string_view text);
  // Continues at the text cursor.
  void WriteText(int colour, std::string_view text);
  void SetTextCursor(int row, int column);
  int text_row() const { return text_row_; }
  int text_column() const { return text_column_; }

  const uint8_t* pixels() const { return pixels_.data(); }

 private:
  void DrawGlyph(int row, int column, int colour, unsigned char ch);

  std::vector<uint8_t> pixels_;
  Palette palette_;
  int text_row_ = 1;
  int text_column_ = 1;
};

}  // namespace backlaue
