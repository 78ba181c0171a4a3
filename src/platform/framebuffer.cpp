// The indexed picture: fills, outlines, pixels, exclusive-or images and text cells.
#include "platform/framebuffer.h"

#include <algorithm>
#include <cstddef>

#include "platform/font.h"

namespace backlaue {

const Palette& DefaultPalette() {
  static const Palette kDefault{{{0, 0, 0},
                                 {0, 0, 42},
                                 {0, 42, 0},
                                 {0, 42, 42},
                                 {42, 0, 0},
                                 {42, 0, 42},
                                 {42, 21, 0},
                                 {42, 42, 42},
                                 {21, 21, 21},
                                 {21, 21, 63},
                                 {21, 63, 21},
                                 {21, 63, 63},
                                 {63, 21, 21},
                                 {63, 21, 63},
                                 {63, 63, 21},
                                 {63, 63, 63}}};
  return kDefault;
}

Framebuffer::Framebuffer()
    : pixels_(static_cast<size_t>(kScreenWidth * kScreenHeight), 0), palette_(DefaultPalette()) {}

void Framebuffer::Clear() { std::fill(pixels_.begin(), pixels_.end(), 0); }

void Framebuffer::SetPaletteEntry(int index, Rgb rgb) {
  if (index < 0 || index > 15) return;
  palette_[static_cast<size_t>(index)] = rgb;
}

void Framebuffer::Fill(int x1, int y1, int x2, int y2, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y2 = std::min(y2, kScreenHeight - 1);
  for (int y = y1; y <= y2; ++y) {
    auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    std::fill(row + x1, row + x2 + 1, static_cast<uint8_t>(colour & 15));
  }
}

void Framebuffer::Outline(int x1, int y1, int x2, int y2, int colour) {
  Fill(x1, y1, x2, y1, colour);
  Fill(x1, y2, x2, y2, colour);
  Fill(x1, y1, x1, y2, colour);
  Fill(x2, y1, x2, y2, colour);
}

void Framebuffer::SetPixel(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  pixels_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)] =
      static_cast<uint8_t>(colour & 15);
}

int Framebuffer::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
  return pixels_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
}

PixelImage Framebuffer::CopyImage(int x1, int y1, int x2, int y2) const {
  PixelImage image;
  image.width = x2 - x1 + 1;
  image.height = y2 - y1 + 1;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) image.pixels.push_back(static_cast<uint8_t>(GetPixel(x, y)));
  }
  return image;
}

void Framebuffer::XorImage(int x, int y, const PixelImage& image) {
  for (int j = 0; j < image.height; ++j) {
    for (int i = 0; i < image.width; ++i) {
      const int px = x + i, py = y + j;
      if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) continue;
      const uint8_t v = image.pixels[static_cast<size_t>(j) * static_cast<size_t>(image.width) +
                                     static_cast<size_t>(i)];
      pixels_[static_cast<size_t>(py) * kScreenWidth + static_cast<size_t>(px)] ^= v;
    }
  }
}

void Framebuffer::DrawGlyph(int row, int column, int colour, unsigned char ch) {
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  const auto& glyph = kFontGlyphs[ch];
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      const bool on = (glyph[static_cast<size_t>(r)] & (0x80 >> c)) != 0;
      SetPixel(x0 + c, y0 + r, on ? colour : 0);
    }
  }
}

void Framebuffer::WriteText(int row, int column, int colour, std::string_view text) {
  SetTextCursor(row, column);
  WriteText(colour, text);
}

void Framebuffer::WriteText(int colour, std::string_view text) {
  for (const char ch : text) {
    if (text_column_ >= 1 && text_column_ <= kTextColumns && text_row_ >= 1 &&
        text_row_ <= kTextRows) {
      DrawGlyph(text_row_, text_column_, colour, static_cast<unsigned char>(ch));
    }
    ++text_column_;
  }
}

void Framebuffer::SetTextCursor(int row, int column) {
  text_row_ = row;
  text_column_ = column;
}

}  // namespace backlaue
