// Dark spots on a light ground: the image turned over so that the search finds them, and the hint
// that an image's spots may be dark.
#include "image/dark_spots.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "image/spot_mask.h"

namespace backlaue {

namespace {

// The quantiles are taken on at most this many pixels, evenly spread.
constexpr std::size_t kMaxQuantileSamples = 1u << 20;

}  // namespace

// Works in place and leaves unusable pixels as they are. With a full scale of 65535, a pixel of
// 65535 becomes 0 and one of 0 becomes 65535.
void InvertFilmImage(FilmImage& image) {
  if (image.full_scale > 0.0f) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      if (UsablePixel(image, i)) image.pixels[i] = image.full_scale - image.pixels[i];
    }
    return;
  }
  // lowest() rather than min(), which for a float is the smallest positive value and would be
  // wrong for an image of negative samples.
  float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
  bool any = false;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (!UsablePixel(image, i)) continue;
    low = std::min(low, image.pixels[i]);
    high = std::max(high, image.pixels[i]);
    any = true;
  }
  if (!any) return;
  // In double, so that max + min - v loses nothing of an integer image.
  const double sum = static_cast<double>(low) + static_cast<double>(high);
  // With values from 10 to 200 the sum is 210, so 10 and 200 change places and 50 becomes 160.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (UsablePixel(image, i)) image.pixels[i] = static_cast<float>(sum - image.pixels[i]);
  }
}

std::string DarkSpotsHint(const FilmImage& image, const FilmCalibration& calibration,
                          const SpotSearchResult& found) {
  // Written as a negation so that a noise of NaN also ends here.
  if (found.spots.size() >= kDarkHintSpots || !(found.median_noise > 0.0)) return {};
  const std::size_t step = std::max<std::size_t>(1, image.pixels.size() / kMaxQuantileSamples);
  std::vector<float> values;
  values.reserve(image.pixels.size() / step + 1);
  const double hole = calibration.mask_radius_px;
  for (std::size_t i = 0; i < image.pixels.size(); i += step) {
    if (!UsablePixel(image, i) || (image.full_scale > 0.0f && image.pixels[i] >= image.full_scale))
      continue;
    // Pixels lie row after row, so the remainder by the width is the column and the quotient the
    // row.
    const double col = static_cast<double>(i % static_cast<std::size_t>(image.width));
    const std::size_t row_index = i / static_cast<std::size_t>(image.width);
    const double row = static_cast<double>(row_index);
    if (hole > 0.0 &&
        std::hypot(col - calibration.centre_col, row - calibration.centre_row) <= hole)
      continue;
    values.push_back(image.pixels[i]);
  }
  // At 1000 values the 0.1 % quantile is already the very lowest one (0.001 x 999 cuts to index
  // 0); with fewer it could say no more than that.
  if (values.size() < 1000) return {};
  const auto quantile = [&values](double q) {
    const auto at =
        values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
    // nth_element reorders values, which does no harm as each quantile depends only on the set of
    // them.
    std::nth_element(values.begin(), at, values.end());
    return static_cast<double>(*at);
  };
  const double median = quantile(0.5), low = quantile(0.001), high = quantile(0.999);
  const double reach = kDarkHintNoise * found.median_noise;
  // With a median of 1000 and a noise of 10 the reach is 60: a low of 900 and a high of 1040 give
  // the hint, a high of 1100 does not.
  if (median - low > reach && high - median <= reach) {
    return "the image's darkest pixels lie far below its background and few spots stand above it: "
           "the spots may be dark on a light ground (--dark-spots)";
  }
  return {};
}

}  // namespace backlaue
