// Reading text back from the pixels, and encoding screenshots with libpng.
#include "platform/headless/dumps.h"

#include <png.h>

#include <array>
#include <map>

#include "platform/font.h"

namespace {

using GlyphBits = std::array<uint8_t, 16>;

// Printable ASCII only, the first code point of a shape winning, so that look-alike Latin-1
// glyphs never replace the character a dialogue wrote.
const std::map<GlyphBits, char>& GlyphLookup() {
  static const std::map<GlyphBits, char> lookup = [] {
    std::map<GlyphBits, char> table;
    for (int c = 33; c <= 126; ++c) table.emplace(kFontGlyphs[static_cast<size_t>(c)], static_cast<char>(c));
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
      if (fb.GetPixel(x0 + x, y0 + y) == colour) bits[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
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

namespace {

void AppendPng(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

}  // namespace

std::optional<std::string> EncodeScreenshotPng(const Framebuffer& fb) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &bytes, AppendPng, NoFlush);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 16> colours{};
  for (size_t i = 0; i < 16; ++i) {
    const Rgb& c = fb.palette()[i];
    colours[i] = {static_cast<png_byte>(c.r * 255 / 63), static_cast<png_byte>(c.g * 255 / 63),
                  static_cast<png_byte>(c.b * 255 / 63)};
  }
  png_set_PLTE(png, info, colours.data(), 16);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(fb.pixels() + y * kScreenWidth));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}
