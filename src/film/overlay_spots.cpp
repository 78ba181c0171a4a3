// The simulated spots of an orientation placed on a film image: what the overlay draws.
#include "film/overlay_spots.h"

#include <algorithm>
#include <cmath>

#include "simulation/levels.h"
#include "simulation/work_arrays.h"

std::vector<OverlaySpot> SimulateOverlaySpots(const FilmOverlaySource& source, const FilmCalibration& calibration,
                                              int width, int height, double margin) {
  SimulationRequest request;
  request.crystal = source.crystal;
  request.max_index = source.max_index;
  request.orientation = source.orientation;
  const bool with_intensities = source.material && source.spectrum;
  if (with_intensities) {
    request.material = source.material.get();
    request.spectrum = source.spectrum.get();
  }
  request.whole_film = true;
  WorkArrays work;  // stays empty: a whole-film simulation numbers nothing
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);

  std::vector<OverlaySpot> spots;
  for (const SimulatedSpot& s : result.spots) {
    const PixelPoint p = FilmToPixel(calibration, s.x_cm, s.y_cm);
    if (!(p.col >= -0.5 - margin && p.col <= width - 0.5 + margin && p.row >= -0.5 - margin &&
          p.row <= height - 0.5 + margin)) {
      continue;
    }
    // No film lies in the collimator hole: a spot there cannot be seen.
    if (std::hypot(p.col - calibration.centre_col, p.row - calibration.centre_row) < calibration.mask_radius_px) {
      continue;
    }
    OverlaySpot o;
    o.col = p.col;
    o.row = p.row;
    o.x_cm = s.x_cm;
    o.y_cm = s.y_cm;
    o.h = s.h;
    o.k = s.k;
    o.l = s.l;
    if (with_intensities) o.percent = IntensityPercent(s.intensity, max_intensity);
    // The incident beam runs along -x: cos(2 theta) = -ray_x / |ray|.
    const double rx = s.ray[0], ry = s.ray[1], rz = s.ray[2];
    const double length = std::sqrt(rx * rx + ry * ry + rz * rz);
    o.bragg_deg = length > 0.0 ? 0.5 * std::acos(std::clamp(-rx / length, -1.0, 1.0)) * 180.0 / M_PI : 0.0;
    o.spacing = ReflectionSpacing(source.crystal, s.h, s.k, s.l);
    spots.push_back(o);
  }
  return spots;
}
