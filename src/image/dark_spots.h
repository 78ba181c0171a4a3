// Dark spots on a light ground: the image turned over so that the search finds them, and the hint
// that an image's spots may be dark.
#pragma once

#include <string>

#include "image/film_image.h"
#include "image/spot_search.h"

namespace backlaue {

// Turns every usable pixel v into full_scale - v, or where the format has no full scale (float
// samples) into max + min - v (over the usable pixels). Either keeps the values in the file's
// range and their quantum, so the noise means what it meant; with a full scale a black, clipped
// core of a spot becomes a saturated one, whose intensity is a lower bound, as it is.
void InvertFilmImage(FilmImage& image);

// When a search of the image as it is found fewer than kDarkHintSpots spots while its darkest
// values (the 0.1 % quantile) lie more than kDarkHintNoise noise units below the median and its
// brightest (the 99.9 % quantile) do not lie that far above: the sentence that says so and names
// the option. Empty otherwise. The collimator hole of the calibration and pixels at the full
// scale (saturated) are left out, as the search leaves them out.
inline constexpr std::size_t kDarkHintSpots = 3;
inline constexpr double kDarkHintNoise = 6.0;
std::string DarkSpotsHint(const FilmImage& image, const FilmCalibration& calibration,
                          const SpotSearchResult& found);

}  // namespace backlaue
