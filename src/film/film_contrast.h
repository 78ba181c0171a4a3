// The grey scale of a film picture: the limits of the stretch, log scale and inversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct FilmContrast {
  float black = 0.0f;  // this value and below show black (white when inverted)
  float white = 1.0f;  // this value and above show white
  bool log_scale = false;
  bool invert = false;
};

// The limits at the low and high percentiles of the pixel values (a sample of them for large
// images); white is above black even for a flat image.
FilmContrast AutoFilmContrast(const float* pixels, size_t count, double low_percent = 0.5,
                              double high_percent = 99.8);

// The grey of a value as the picture shows it, through a table of kGreySteps steps between the
// limits, so that drawing a picture costs one multiply and one look-up a pixel.
inline constexpr int kGreySteps = 4096;
struct GreyScale {
  float offset = 0.0f;  // step = (value - offset) * factor
  float factor = 1.0f;
  std::array<uint8_t, kGreySteps> grey{};

  uint8_t operator()(float value) const {
    const float step = (value - offset) * factor;
    // NaN takes the first branch's else and shows as black.
    const float clamped = step > 0.0f ? (step < kGreySteps - 1 ? step : kGreySteps - 1) : 0.0f;
    return grey[static_cast<size_t>(clamped)];
  }
};
GreyScale MakeGreyScale(const FilmContrast& contrast);
