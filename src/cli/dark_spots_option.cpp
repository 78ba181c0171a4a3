// --dark-spots: a film whose spots are dark on a light ground, kept in IMAGE.calib.
#include "cli/dark_spots_option.h"

#include <algorithm>
#include <ostream>

#include "film/calibration_file.h"
#include "image/dark_spots.h"

namespace backlaue {

// Looks for the dark-spots flag and applies it to a loaded film, first marking the calibration and
// then inverting the image by that mark.
bool DarkSpotsGiven(const std::vector<std::string>& flags) {
  return std::find(flags.begin(), flags.end(), kDarkSpotsFlag) != flags.end();
}

void ApplyDarkSpots(LoadedFilm& film, const std::string& image, bool given,
                    std::string_view command, std::ostream& err, bool keep) {
  // A calibration already marked is not written again.
  if (given && !film.calibration.dark_spots) {
    film.calibration.dark_spots = true;
    if (keep) {
      if (const Status saved = WriteFilmCalibration(FilmCalibrationPath(image), film.calibration);
          !saved)
        err << command << ": the dark spots are used but not kept: " << saved.error << "\n";
    }
  }
  // This also runs without the flag when the calibration was already marked; a second call would
  // invert the image again.
  if (film.calibration.dark_spots) InvertFilmImage(film.image);
}

}  // namespace backlaue
