// The program's one PNG writer: what it encodes reads back as the same samples.
#include "core/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace backlaue;

namespace {

// One round-trip case. The test calls the same sample function to fill the rows and again to check
// the decoded pixels, so it must depend on nothing but x, y and k.
struct PngCase {
  const char* name;
  PngLayout layout;
  // The sample of pixel (x, y), channel k, as written.
  unsigned (*sample)(int x, int y, int k);
};

// The factors move both bytes of the sample, so bytes stored in the wrong order show up: pixel
// (1,0) is 4099, or 0x1003, and swapped it would read 0x0310.
unsigned Ramp16(int x, int y, int) { return static_cast<unsigned>(x * 4099 + y * 257) & 0xffff; }
// The step of 80 per channel sets the channels of one pixel apart: pixel (0,0) of the RGBA case
// holds 0, 80, 160, 240, so exchanged channels fail the comparison.
unsigned Ramp8(int x, int y, int k) {
  return static_cast<unsigned>(x * 37 + y * 11 + k * 80) & 0xff;
}
// The remainder keeps the sample within the three colours of the palette case; a shorter palette
// there would need a smaller divisor.
unsigned Index(int x, int y, int) { return static_cast<unsigned>(x + 2 * y) % 3; }

const std::vector<PngCase>& Cases() {
  static const std::vector<PngCase> cases = {
      {"grey16", {7, 5, 16, PngColour::kGrey, {}}, Ramp16},
      {"grey8", {6, 4, 8, PngColour::kGrey, {}}, Ramp8},
      {"rgb", {5, 3, 8, PngColour::kRgb, {}}, Ramp8},
      {"rgba", {4, 4, 8, PngColour::kRgba, {}}, Ramp8},
      {"palette",
       {9, 2, 8, PngColour::kPalette, {{{0, 0, 0}, {255, 128, 0}, {10, 20, 30}}}},
       Index},
  };
  return cases;
}

// Samples per pixel. A palette pixel is one index, so it counts as one channel like grey.
int Channels(PngColour colour) {
  return colour == PngColour::kRgb ? 3 : colour == PngColour::kRgba ? 4 : 1;
}

// Decodes with libpng, leaving the samples as stored (16-bit big-endian, palette indices).
std::vector<std::uint8_t> Decode(const std::string& bytes, png_uint_32& width,
                                 png_uint_32& height) {
  // Read position in the encoded bytes. libpng holds only a pointer to it, so it has to stay alive
  // until the last row is read.
  struct Reader {
    const std::string* bytes;
    size_t at = 0;
  } reader{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> pixels;
  // libpng reports an error by jumping back to this point. The empty result, or a width still at
  // 0, then fails the assertions of the calling test.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // png_error does not return, so the copy below never reads past the end of a truncated stream.
    if (r->at + length > r->bytes->size()) png_error(p, "short");
    std::copy_n(r->bytes->data() + r->at, length, data);
    r->at += length;
  });
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  // Rows are stored one after another with no filter bytes between them, which is the layout the
  // test's index arithmetic relies on.
  pixels.assign(row_bytes * height, 0);
  for (png_uint_32 y = 0; y < height; ++y)
    png_read_row(png, pixels.data() + y * row_bytes, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

TEST(PngWriter, WhatItEncodesReadsBackAsTheSameSamples) {
  for (const PngCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const PngLayout& layout = c.layout;
    const int channels = Channels(layout.colour);
    const EncodedPng png = EncodePng(layout, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < layout.width; ++x) {
        for (int k = 0; k < channels; ++k) {
          const unsigned v = c.sample(x, y, k);
          const size_t i = static_cast<size_t>(x) * channels + k;
          // PNG stores 16-bit samples with the high byte first, so the sample 4099 is written as
          // 0x10, 0x03.
          if (layout.bit_depth == 16) {
            row[2 * i] = static_cast<std::uint8_t>(v >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(v);
          } else {
            row[i] = static_cast<std::uint8_t>(v);
          }
        }
      }
    });
    ASSERT_TRUE(png.ok()) << png.problem;
    png_uint_32 width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = Decode(png.bytes, width, height);
    ASSERT_EQ(width, static_cast<png_uint_32>(layout.width));
    ASSERT_EQ(height, static_cast<png_uint_32>(layout.height));
    const size_t bytes = static_cast<size_t>(layout.bit_depth / 8);
    // Checked before any indexing, since a failed decode gives an empty vector. For grey16 it is 7
    // samples of 2 bytes in 5 rows, 70 bytes.
    ASSERT_EQ(pixels.size(), PngRowBytes(layout) * height);
    for (int y = 0; y < layout.height; ++y) {
      for (int x = 0; x < layout.width; ++x) {
        for (int k = 0; k < channels; ++k) {
          const size_t at =
              PngRowBytes(layout) * y + (static_cast<size_t>(x) * channels + k) * bytes;
          const unsigned read = bytes == 2 ? pixels[at] << 8 | pixels[at + 1] : pixels[at];
          ASSERT_EQ(read, c.sample(x, y, k)) << "pixel " << x << "," << y << " channel " << k;
        }
      }
    }
  }
}

TEST(PngWriter, RefusesAnEmptyPictureAndAPaletteWithoutColours) {
  const auto fill = [](int, std::uint8_t*) {};
  EXPECT_FALSE(EncodePng({0, 4, 8, PngColour::kGrey, {}}, fill).ok());
  EXPECT_FALSE(EncodePng({4, 4, 8, PngColour::kPalette, {}}, fill).ok());
  // This palette has a colour, so the depth of 16 bits is the only ground for refusal; the refused
  // result must also carry no bytes.
  const EncodedPng bad_depth = EncodePng({4, 4, 16, PngColour::kPalette, {{{0, 0, 0}}}}, fill);
  EXPECT_FALSE(bad_depth.ok());
  EXPECT_TRUE(bad_depth.bytes.empty());
}

}  // namespace
