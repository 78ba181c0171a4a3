// Synthetic Laue films of a crystal in an orientation, on a detector placed as the calibration
// says: the simulated spots drawn as Gaussian spots with noise and defects, the truth beside them.
#include "film/laue_film.h"

namespace backlaue {

LaueFilm MakeLaueFilm(const FilmOverlaySource& source, const FilmCalibration& calibration,
                      const LaueFilmSettings& settings) {
  LaueFilm result;
  SyntheticFilmSettings detector = settings.detector;
  detector.centre_col = calibration.centre_col;
  detector.centre_row = calibration.centre_row;
  const std::vector<OverlaySpot> simulated =
      SimulateOverlaySpots(source, calibration, detector.width, detector.height, 0.0);
  std::vector<SyntheticSpot> drawn;
  for (const OverlaySpot& s : simulated) {
    const double peak = s.percent >= 0.0
                            ? settings.peak * s.percent / 100.0
                            : settings.peak / (1.0 + (s.h * s.h + s.k * s.k + s.l * s.l) / 10.0);
    if (peak < settings.weakest_peak) continue;
    drawn.push_back({s.col, s.row, peak, settings.sigma_px});
    result.spots.push_back(s);
    result.peaks.push_back(peak);
  }
  result.film = DrawSyntheticFilm(detector, drawn);
  return result;
}

}  // namespace backlaue
