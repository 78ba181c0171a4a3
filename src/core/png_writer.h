// The one PNG writer of the program: every PNG it makes (screenshots, films, icon) is encoded here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace backlaue {

enum class PngColour { kGrey, kRgb, kRgba, kPalette };

struct PngLayout {
  int width = 0;
  int height = 0;
  int bit_depth = 8;  // 8 or 16 (16: grey only)
  PngColour colour = PngColour::kGrey;
  std::vector<std::array<std::uint8_t, 3>> palette;  // kPalette only, at most 256 entries
};

// The bytes of one row of the layout.
size_t PngRowBytes(const PngLayout& layout);

// Fills row `y` (PngRowBytes bytes; 16-bit samples big-endian, as PNG stores them).
using PngRowFill = std::function<void(int y, std::uint8_t* row)>;

struct EncodedPng {
  std::string bytes;
  std::string problem;  // empty when the picture was encoded; else why not ("out of memory")
  bool ok() const { return problem.empty(); }
};

// The PNG of the rows, held in memory.
EncodedPng EncodePng(const PngLayout& layout, const PngRowFill& fill);

// The same written through an AtomicFile, whole or not at all: empty when written, else the
// problem ("cannot be written: No space left on device", "could not be made (...)").
std::string WritePng(const std::filesystem::path& path, const PngLayout& layout,
                     const PngRowFill& fill);

}  // namespace backlaue
