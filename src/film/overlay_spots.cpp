// The simulated spots of an orientation placed on a film image: what the overlay draws.
#include "film/overlay_spots.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "simulation/levels.h"
#include "simulation/work_arrays.h"

namespace backlaue {

namespace {

SimulationRequest WholeFilmRequest(const FilmOverlaySource& source) {
  SimulationRequest request;
  request.crystal = source.crystal;
  request.max_index = source.max_index;
  request.orientation = source.orientation;
  if (source.material && source.spectrum) {
    request.material = source.material.get();
    request.spectrum = source.spectrum.get();
  }
  request.whole_film = true;
  return request;
}

bool WithinImage(const PixelPosition& p, int width, int height, double margin) {
  return p.col >= -0.5 - margin && p.col <= width - 0.5 + margin && p.row >= -0.5 - margin &&
         p.row <= height - 0.5 + margin;
}

// Within margin of a side of the image, or anywhere along it when its size is not known.
bool WithinSide(double coordinate, int size, double margin) {
  return size <= 0 || (coordinate >= -0.5 - margin && coordinate <= size - 0.5 + margin);
}

// The pattern window's projection, in the single precision of its film coordinates, at the
// calibration's distance when it gives one: an untilted back film keeps the spots it always had,
// to the last bit.
std::vector<OverlaySpot> BackFilmSpots(const FilmOverlaySource& source,
                                       const FilmCalibration& calibration, int width, int height,
                                       double margin) {
  SimulationRequest request = WholeFilmRequest(source);
  if (calibration.distance_mm > 0.0)
    request.crystal.distance = static_cast<float>(calibration.distance_mm / 10.0);
  const bool with_intensities = request.material != nullptr;
  WorkArrays work;  // stays empty: a whole-film simulation numbers nothing
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);

  std::vector<OverlaySpot> spots;
  for (const SimulatedSpot& s : result.spots) {
    const PixelPosition p = FilmToPixel(calibration, s.x_cm, s.y_cm);
    if (!WithinImage(p, width, height, margin)) continue;
    // No film lies in the collimator hole: a spot there cannot be seen.
    if (std::hypot(p.col - calibration.centre_col, p.row - calibration.centre_row) <
        calibration.mask_radius_px) {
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
    o.bragg_deg =
        length > 0.0 ? 0.5 * std::acos(std::clamp(-rx / length, -1.0, 1.0)) * 180.0 / M_PI : 0.0;
    o.spacing = ReflectionSpacing(source.crystal, s.h, s.k, s.l);
    spots.push_back(o);
  }
  return spots;
}

}  // namespace

std::vector<OverlaySpot> SimulateOverlaySpots(const FilmOverlaySource& source,
                                              const FilmCalibration& calibration, int width,
                                              int height, double margin) {
  if (calibration.placement == DetectorPlacement::kBack && calibration.tilt_x_deg == 0.0 &&
      calibration.tilt_y_deg == 0.0 && calibration.turn_deg == 0.0) {
    return BackFilmSpots(source, calibration, width, height, margin);
  }
  const auto parameters =
      CalibrationDetector(calibration, 10.0 * double{source.crystal.distance}, width, height);
  if (!parameters) return {};
  return SimulateDetectorSpots(source, calibration, Detector(*parameters), margin);
}

std::vector<OverlaySpot> SimulateDetectorSpots(const FilmOverlaySource& source,
                                               const FilmCalibration& calibration,
                                               const Detector& detector, double margin) {
  const SimulationRequest request = WholeFilmRequest(source);
  const bool with_intensities = request.material != nullptr;
  float max_intensity = 0.0f;
  const std::vector<SimulatedPlane> planes = SimulatePlanes(request, max_intensity);
  const DetectorParameters& parameters = detector.Parameters();

  std::vector<OverlaySpot> spots;
  for (const SimulatedPlane& s : planes) {
    const std::optional<PixelPosition> at = detector.NormalToPixel(s.normal);
    if (!at || !std::isfinite(at->col) || !std::isfinite(at->row)) continue;
    const PixelPosition p{at->col, at->row};
    if (!WithinSide(p.col, parameters.width_px, margin) ||
        !WithinSide(p.row, parameters.height_px, margin))
      continue;
    if (detector.Masked(*at)) continue;  // behind the collimator or the beam stop
    OverlaySpot o;
    o.col = p.col;
    o.row = p.row;
    const FilmPoint film = PixelToFilm(calibration, p.col, p.row);
    o.x_cm = film.x_cm;
    o.y_cm = film.y_cm;
    o.h = s.h;
    o.k = s.k;
    o.l = s.l;
    if (with_intensities) o.percent = IntensityPercent(s.intensity, max_intensity);
    o.bragg_deg = 0.5 * AnglesOfRay(RayOfPlaneNormal(s.normal)).two_theta_deg;
    o.spacing = ReflectionSpacing(source.crystal, s.h, s.k, s.l);
    spots.push_back(o);
  }
  return spots;
}

}  // namespace backlaue
