// The grey scale of a film picture: the limits of the stretch, log scale and inversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace backlaue {

struct FilmContrast {
  float black = 0.0f;  // this value and below show black (white when inverted)
  float white = 1.0f;  // this value and above show white
  bool log_scale = false;
  bool invert = false;
  // Where the log scale bends: the grey follows log(1 + (value - black) / log_knee), so that the
  // background, about a knee above black, keeps a middle grey; the spread of the background.
  float log_knee = 1.0f;
  bool automatic = false;  // the limits are those AutoFilmContrast chose, not moved by hand
};

// The limits at the low and high percentiles of the pixel values (a sample of them for large
// images; more than a thousandth of them at the smallest value, masked or dead, left out), and
// the knee of the log scale at the median above black; white is above black even
// for a flat image.
FilmContrast AutoFilmContrast(const float* pixels, size_t count, double low_percent = 0.5,
                              double high_percent = 99.8);

// A value of the grey scale with as many decimals as its width between the limits needs ("150"
// for counts, "0.125" for a film of values below one).
std::string FilmContrastValueText(const FilmContrast& contrast, double value);

// The contrast as the status line shows it: "Automatic contrast: black 150 white 400, log"
// while the limits are the automatic ones, "Contrast: black 160 white 400" once moved.
std::string FilmContrastText(const FilmContrast& contrast);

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

}  // namespace backlaue
