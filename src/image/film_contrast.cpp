// The grey scale of a film picture: the limits of the stretch, log scale and inversion.
#include "image/film_contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/number_form.h"

namespace backlaue {

namespace {
// Enough values for percentiles good to a small fraction of a percent.
constexpr size_t kContrastSample = 1 << 20;
// More than this share of the pixels at the smallest value is a lump of masked or dead pixels.
constexpr size_t kLumpFraction = 1000;
// The log scale spreads at most this range of values above black over the greys.
constexpr double kSteepestLog = 1000.0;
}  // namespace

FilmContrast AutoFilmContrast(const float* pixels, size_t count, double low_percent,
                              double high_percent) {
  FilmContrast contrast;
  if (count == 0) return contrast;
  const size_t stride = std::max<size_t>(1, count / kContrastSample);
  std::vector<float> sample;
  sample.reserve(count / stride + 1);
  for (size_t i = 0; i < count; i += stride) {
    if (std::isfinite(pixels[i])) sample.push_back(pixels[i]);
  }
  if (sample.empty()) return contrast;
  // The collimator's shadow, module gaps and dead pixels sit at the smallest value; left in, they
  // would pin black to it and leave the whole film a pale grey.
  const float lowest = *std::min_element(sample.begin(), sample.end());
  const size_t at_lowest = static_cast<size_t>(std::count(sample.begin(), sample.end(), lowest));
  if (at_lowest * kLumpFraction > sample.size() && at_lowest < sample.size()) {
    sample.erase(std::remove(sample.begin(), sample.end(), lowest), sample.end());
  }
  auto at_percent = [&](double percent) {
    const size_t k = std::min(
        sample.size() - 1,
        static_cast<size_t>(std::lround(percent / 100.0 * static_cast<double>(sample.size() - 1))));
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end());
    return sample[k];
  };
  contrast.black = at_percent(low_percent);
  contrast.white = at_percent(high_percent);
  if (!(contrast.white > contrast.black)) contrast.white = contrast.black + 1.0f;
  const float median = at_percent(50.0);
  const auto steepest = static_cast<float>((contrast.white - contrast.black) / kSteepestLog);
  contrast.log_knee = std::max(median - contrast.black, steepest);
  contrast.automatic = true;
  return contrast;
}

GreyScale MakeGreyScale(const FilmContrast& contrast) {
  GreyScale scale;
  const float range = contrast.white > contrast.black ? contrast.white - contrast.black : 1.0f;
  scale.offset = contrast.black;
  scale.factor = (kGreySteps - 1) / range;
  // log(1 + (v - black) / knee) / log(1 + (white - black) / knee): black stays black and white
  // white, the background a knee above black keeps a middle grey, and the spots above it are
  // compressed the more the farther white lies.
  double bend = 0.0;
  if (contrast.log_scale) {
    const double knee = contrast.log_knee > 0.0f ? contrast.log_knee : range / kSteepestLog;
    bend = std::clamp(range / knee, 0.0, kSteepestLog);
  }
  for (int i = 0; i < kGreySteps; ++i) {
    double t = static_cast<double>(i) / (kGreySteps - 1);
    if (bend > 1e-6) t = std::log1p(bend * t) / std::log1p(bend);
    if (contrast.invert) t = 1.0 - t;
    scale.grey[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255.0 * t));
  }
  return scale;
}

std::string FilmContrastValueText(const FilmContrast& contrast, double value) {
  const double width = std::fabs(static_cast<double>(contrast.white) - contrast.black);
  // Two significant digits of the width at least: whole counts for a width of ten or more.
  const int decimals = width > 0.0 && std::isfinite(width)
                           ? std::clamp(1 - static_cast<int>(std::floor(std::log10(width))), 0, 6)
                           : 0;
  return FixedText(value, decimals);
}

std::string FilmContrastText(const FilmContrast& contrast) {
  return std::string(contrast.automatic ? "Automatic contrast: " : "Contrast: ") + "black " +
         FilmContrastValueText(contrast, contrast.black) + " white " +
         FilmContrastValueText(contrast, contrast.white) + (contrast.log_scale ? ", log" : "") +
         (contrast.invert ? ", inverted" : "");
}

}  // namespace backlaue
