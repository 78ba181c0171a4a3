// The grey scale of a film picture: the limits of the stretch, log scale and inversion.
#include "film/film_contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Enough values for percentiles good to a small fraction of a percent.
constexpr size_t kContrastSample = 1 << 20;
}  // namespace

FilmContrast AutoFilmContrast(const float* pixels, size_t count, double low_percent, double high_percent) {
  FilmContrast contrast;
  if (count == 0) return contrast;
  const size_t stride = std::max<size_t>(1, count / kContrastSample);
  std::vector<float> sample;
  sample.reserve(count / stride + 1);
  for (size_t i = 0; i < count; i += stride) {
    if (std::isfinite(pixels[i])) sample.push_back(pixels[i]);
  }
  if (sample.empty()) return contrast;
  auto at_percent = [&](double percent) {
    const size_t k = std::min(sample.size() - 1, static_cast<size_t>(percent / 100.0 * (sample.size() - 1) + 0.5));
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end());
    return sample[k];
  };
  contrast.black = at_percent(low_percent);
  contrast.white = at_percent(high_percent);
  if (!(contrast.white > contrast.black)) contrast.white = contrast.black + 1.0f;
  return contrast;
}

GreyScale MakeGreyScale(const FilmContrast& contrast) {
  GreyScale scale;
  const float range = contrast.white > contrast.black ? contrast.white - contrast.black : 1.0f;
  scale.offset = contrast.black;
  scale.factor = (kGreySteps - 1) / range;
  for (int i = 0; i < kGreySteps; ++i) {
    double t = static_cast<double>(i) / (kGreySteps - 1);
    // log(1 + 1000 t) / log(1001): the faint background spread out, strong spots still distinct.
    if (contrast.log_scale) t = std::log1p(1000.0 * t) / std::log1p(1000.0);
    if (contrast.invert) t = 1.0 - t;
    scale.grey[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255.0 * t));
  }
  return scale;
}
