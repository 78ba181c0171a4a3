// The histogram of a film's pixel values about the limits of its grey scale.
#include "image/film_histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace backlaue {

// The result is fractional and not clamped: with 100 bins from 0 to 200, the value 50 gives 25,
// and values outside the range fall below 0 or above 100.
double FilmHistogram::BinOf(double value) const {
  return (value - low) / (high - low) * static_cast<double>(counts.size());
}

FilmHistogram MakeFilmHistogram(const std::vector<float>& pixels, const FilmContrast& contrast,
                                int bins) {
  FilmHistogram histogram;
  histogram.counts.assign(static_cast<size_t>(std::max(1, bins)), 0);
  // Without a finite pixel these stay infinite, and the range falls back to black and white.
  double smallest = std::numeric_limits<double>::infinity(), largest = -smallest;
  for (const float v : pixels) {
    if (!std::isfinite(v)) continue;
    smallest = std::min<double>(smallest, v);
    largest = std::max<double>(largest, v);
  }
  const double black = contrast.black,
               white = contrast.white > contrast.black ? contrast.white : black + 1.0;
  const double width = white - black;
  // The range reaches at most one width below black and two above white. With limits 100 and 200
  // and pixels from 20 to 1000, it runs from 20 to 400.
  histogram.low =
      std::isfinite(smallest) ? std::min(black, std::max(smallest, black - width)) : black;
  histogram.high =
      std::isfinite(largest) ? std::max(white, std::min(largest, white + 2.0 * width)) : white;
  const double per_bin =
      static_cast<double>(histogram.counts.size()) / (histogram.high - histogram.low);
  const size_t last = histogram.counts.size() - 1;
  for (const float v : pixels) {
    if (!std::isfinite(v)) {
      ++histogram.invalid;
    } else if (v < histogram.low) {
      ++histogram.below;
    } else if (v > histogram.high) {
      ++histogram.above;
    } else {
      // A value equal to high computes one bin past the end, so it is put into the last.
      ++histogram.counts[std::min(last, static_cast<size_t>((v - histogram.low) * per_bin))];
    }
  }
  return histogram;
}

}  // namespace backlaue
