// The 8 x 16 text font, embedded at build time from a console font package.
#pragma once

#include <array>
#include <cstdint>

namespace backlaue {

// Row r of the glyph of Latin-1 code point c is kFontGlyphs[c][r]; bit 7 is the leftmost pixel.
extern const std::array<std::array<uint8_t, 16>, 256> kFontGlyphs;

}  // namespace backlaue
