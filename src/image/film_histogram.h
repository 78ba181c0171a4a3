// The histogram of a film's pixel values about the limits of its grey scale.
#pragma once

#include <cstdint>
#include <vector>

#include "image/film_contrast.h"

namespace backlaue {

struct FilmHistogram {
  double low = 0.0, high = 1.0;   // the left edge of the first bin and the right edge of the last
  std::vector<uint64_t> counts;   // the pixels in each of the equal bins between them
  uint64_t below = 0, above = 0;  // the pixels left of low and right of high
  uint64_t invalid = 0;           // NaN and infinite pixels, in no bin

  // Where the value falls, in bins from the left edge (0 at low, counts.size() at high).
  double BinOf(double value) const;
};

// The pixels in `bins` bins from black less the width of the grey scale (but not below the
// smallest pixel) to white plus twice that width (but not above the largest pixel): the limits
// always lie inside, with the background below white and the spots' tail above it in view.
FilmHistogram MakeFilmHistogram(const std::vector<float>& pixels, const FilmContrast& contrast,
                                int bins);

}  // namespace backlaue
