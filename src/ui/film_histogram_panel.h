// The film view's histogram panel: the log counts of the pixel values about the grey scale's
// limits, the limits marked, and the grey scale's curve over them.
#pragma once

#include <optional>
#include <vector>

#include "image/film_contrast.h"
#include "image/film_histogram.h"
#include "platform/film_window.h"

namespace backlaue {

inline constexpr uint32_t kHistogramBlackMark = 0x50A0FFu;
inline constexpr uint32_t kHistogramWhiteMark = 0xFFFF40u;

class FilmHistogramPanel {
 public:
  // Draws the panel in the lower left corner of the rows [0, area_height). The histogram is made
  // about the automatic limits and kept while the limits are moved by hand within its axis.
  void Draw(RgbPicture& picture, int area_height, const std::vector<float>& pixels,
            const FilmContrast& contrast);

 private:
  std::optional<FilmHistogram> histogram_;
  float black_ = 0.0f, white_ = 0.0f;  // the limits the histogram was made about
};

}  // namespace backlaue
