// Synthetic Laue films of a crystal in an orientation, on a detector placed as the calibration
// says: the simulated spots drawn as Gaussian spots with noise and defects, the truth beside them.
#pragma once

#include <vector>

#include "film/overlay_spots.h"
#include "image/film_calibration.h"
#include "image/synthetic_film.h"

namespace backlaue {

struct LaueFilmSettings {
  // Size, background, noise, defects and the hole (the collimator's, or the beam stop's shadow);
  // its centre is the calibration's.
  SyntheticFilmSettings detector;
  // The peak of the strongest spot in photons. With intensities each spot's peak is its percent
  // of this; without, the peak falls off as 1 / (1 + (h^2 + k^2 + l^2) / 10) as structure factors
  // and the spectrum make it fall on average.
  double peak = 2000.0;
  double weakest_peak = 20.0;  // weaker spots are not drawn
  double sigma_px = 1.3;
};

struct LaueFilm {
  SyntheticFilm film;
  std::vector<OverlaySpot> spots;  // the drawn spots, in the order of film.visible and peak_snr
  std::vector<double> peaks;
};

LaueFilm MakeLaueFilm(const FilmOverlaySource& source, const FilmCalibration& calibration,
                      const LaueFilmSettings& settings);

}  // namespace backlaue
