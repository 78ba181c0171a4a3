// A film image as the spot search sees it: one grey float value a pixel, and the limits of reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace backlaue {

// Images with a side longer than this are refused before anything of their size is allocated.
inline constexpr int kMaxFilmSide = 8192;

// Image files larger than this are refused before they are read (an uncompressed 8192 x 8192 RGB
// image of 32-bit samples is 805 MB).
inline constexpr std::uint64_t kMaxFilmFileBytes = std::uint64_t{1} << 30;

// What a detector's file says of its own calibration (a MarCCD header, a CBF header, an image
// plate's scan settings): defaults that a kept calibration and the options given replace.
struct FilmImageHints {
  std::optional<double> pixel_size_mm;
  std::optional<double> centre_col;  // the beam centre, in pixels as FilmCalibration counts them
  std::optional<double> centre_row;
  std::optional<double> distance_mm;  // crystal to detector
};

struct FilmImage {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;  // row-major from the top-left: pixels[row * width + col]
  // The largest value the stored samples can hold (255, 65535, ...), where a pixel is saturated;
  // 0 when the format has none (floating-point samples).
  float full_scale = 0.0f;
  // Floating-point samples that were NaN or infinite (a detector's mark for a dead pixel); they
  // are stored as 0 so that no later computation meets them, and flagged in `invalid` (one flag
  // a pixel, empty when there is none) so that the spot search leaves them out.
  size_t invalid_pixels = 0;
  std::vector<bool> invalid;
  // The frames the file holds (a stack, a multi-page TIFF); this image is the one asked for.
  int frame_count = 1;
  FilmImageHints hints;

  float At(int col, int row) const { return pixels[static_cast<size_t>(row) * width + col]; }
};

}  // namespace backlaue
