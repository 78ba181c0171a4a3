// The screenshots of a run as PNG, through the program's one PNG writer.
#include "app/screenshot_png.h"

#include <algorithm>
#include <cstdint>

#include "core/png_writer.h"

namespace backlaue {

// Both functions describe a picture in a PngLayout and let EncodePng ask for it row by row through
// a callback, so no second copy of the whole picture is made here. The framebuffer goes out as
// palette indices, the film picture as RGB. Either gives nullopt when the writer fails.
std::optional<std::string> EncodeScreenshotPng(const Framebuffer& fb) {
  PngLayout layout{kScreenWidth, kScreenHeight, 8, PngColour::kPalette, {}};
  for (size_t i = 0; i < 16; ++i) {
    const Rgb& c = fb.palette()[i];
    // Stretches 0 to 63 onto 0 to 255, multiplying first to keep precision: 63 gives 255 and 32
    // gives 129.
    layout.palette.push_back({static_cast<std::uint8_t>(c.r * 255 / 63),
                              static_cast<std::uint8_t>(c.g * 255 / 63),
                              static_cast<std::uint8_t>(c.b * 255 / 63)});
  }
  EncodedPng png = EncodePng(layout, [&fb](int y, std::uint8_t* row) {
    std::copy_n(fb.pixels() + static_cast<size_t>(y) * kScreenWidth, kScreenWidth, row);
  });
  if (!png.ok()) return std::nullopt;
  return std::move(png.bytes);
}

std::optional<std::string> EncodeRgbPng(const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const PngLayout layout{picture.width, picture.height, 8, PngColour::kRgb, {}};
  EncodedPng png = EncodePng(layout, [&picture](int y, std::uint8_t* row) {
    // Widened before multiplying, so that a large picture's offset does not overflow int.
    const uint32_t* src = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    for (int x = 0; x < picture.width; ++x) {
      // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the casts drop the rest.
      // 0xFF8040 becomes FF, 80, 40.
      row[3 * static_cast<size_t>(x)] = static_cast<std::uint8_t>(src[x] >> 16);
      row[3 * static_cast<size_t>(x) + 1] = static_cast<std::uint8_t>(src[x] >> 8);
      row[3 * static_cast<size_t>(x) + 2] = static_cast<std::uint8_t>(src[x]);
    }
  });
  if (!png.ok()) return std::nullopt;
  return std::move(png.bytes);
}

}  // namespace backlaue
