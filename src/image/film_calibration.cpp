// The calibration of a film image: pixel size, beam centre, mirror flip and collimator mask, and
// the conversion between pixels and film centimetres.
#include "image/film_calibration.h"

#include <cmath>

namespace backlaue {

namespace {

// A flip negates one axis only. A sign is its own inverse, so the same factor serves both
// directions of the conversion.
double SignX(DetectorFlip flip) { return flip == DetectorFlip::kX ? -1.0 : 1.0; }
double SignY(DetectorFlip flip) { return flip == DetectorFlip::kY ? -1.0 : 1.0; }

}  // namespace

// With pixels of 0.1 mm and the centre at column 500, row 400, the pixel at column 600, row 300
// lies at x = 1 cm, y = 1 cm; a flip in x makes that x = -1 cm.
FilmPoint PixelToFilm(const FilmCalibration& calibration, double col, double row) {
  const double cm_per_px = calibration.pixel_size_mm / 10.0;
  return {SignX(calibration.flip) * (col - calibration.centre_col) * cm_per_px,
          SignY(calibration.flip) * (calibration.centre_row - row) * cm_per_px};
}

// Divides by the pixel size, so the calibration must have passed FilmCalibrationError. In the
// example of PixelToFilm, 1 cm is 100 pixels, which leads back to column 600, row 300.
PixelPosition FilmToPixel(const FilmCalibration& calibration, double x_cm, double y_cm) {
  const double px_per_cm = 10.0 / calibration.pixel_size_mm;
  return {calibration.centre_col + SignX(calibration.flip) * x_cm * px_per_cm,
          calibration.centre_row - SignY(calibration.flip) * y_cm * px_per_cm};
}

// Reports the first fault found. Each check tests for finite values explicitly, because
// comparisons with NaN are false and would let it through.
std::string FilmCalibrationError(const FilmCalibration& calibration) {
  const double p = calibration.pixel_size_mm;
  if (!std::isfinite(p) || p < kMinDetectorPixelMm || p > kMaxPixelSizeMm) {
    return "the pixel size must be above 0 (0.0001 mm at the least) and at most 100 mm";
  }
  for (const double centre : {calibration.centre_col, calibration.centre_row}) {
    if (!std::isfinite(centre) || std::fabs(centre) > kMaxCentrePx) {
      return "the beam centre must lie within 1000000 pixels of the image";
    }
  }
  const double r = calibration.mask_radius_px;
  if (!std::isfinite(r) || r < 0.0 || r > kMaxCentrePx)
    return "the mask radius must be from 0 to 1000000 pixels";
  // Zero is a marker for "use the crystal's distance", so it passes although it lies below the
  // minimum; values between the two are refused.
  const double d = calibration.distance_mm;
  if (!std::isfinite(d) || d < 0.0 || (d > 0.0 && d < kMinDetectorDistanceMm) ||
      d > kMaxDetectorDistanceMm)
    return "the distance must be from 0 (the crystal's) to 10000 mm, and 0.01 mm at the least when "
           "given";
  for (const double tilt : {calibration.tilt_x_deg, calibration.tilt_y_deg}) {
    if (!std::isfinite(tilt) || std::fabs(tilt) > kMaxDetectorTiltDeg)
      return "the tilts must be within 45 degrees";
  }
  if (!std::isfinite(calibration.turn_deg) || std::fabs(calibration.turn_deg) > 180.0)
    return "the turn must be within 180 degrees";
  return {};
}

Result<FilmCalibration> MergeFilmCalibration(const std::optional<FilmCalibration>& kept,
                                             const FilmCalibrationOverrides& given) {
  FilmCalibration merged = kept.value_or(FilmCalibration{});
  // With nothing kept, a missing centre has to be caught here: the default of 0, 0 is a valid
  // centre and would pass the check at the end.
  if (!kept) {
    if (!given.pixel_size_mm)
      return Error{ErrorKind::kBadInput,
                   "the pixel size is neither given nor kept beside the image"};
    if (!given.centre_col || !given.centre_row) {
      return Error{ErrorKind::kBadInput,
                   "the beam centre is neither given nor kept beside the image"};
    }
  }
  // The distance, tilts, turn and dark_spots have no override, so they stay as kept or at their
  // defaults.
  if (given.pixel_size_mm) merged.pixel_size_mm = *given.pixel_size_mm;
  if (given.centre_col) merged.centre_col = *given.centre_col;
  if (given.centre_row) merged.centre_row = *given.centre_row;
  if (given.flip) merged.flip = *given.flip;
  if (given.mask_radius_px) merged.mask_radius_px = *given.mask_radius_px;
  if (given.placement) merged.placement = *given.placement;
  // Checks the merged values, so a bad kept value fails too unless a given one replaces it.
  if (const std::string error = FilmCalibrationError(merged); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  return {merged};
}

Result<DetectorParameters> CalibrationDetector(const FilmCalibration& c, double crystal_distance_mm,
                                               int width_px, int height_px) {
  if (const std::string error = FilmCalibrationError(c); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  DetectorParameters base;
  base.placement = c.placement;
  base.distance_mm = c.distance_mm > 0.0 ? c.distance_mm : crystal_distance_mm;
  // For a back or transmission film this is provisional: the centre is where the beam lands, which
  // differs from the foot of the perpendicular once the film is tilted. DetectorThroughBeam
  // settles it below.
  base.normal_col = c.centre_col;
  base.normal_row = c.centre_row;
  base.tilt_x_deg = c.tilt_x_deg;
  base.tilt_y_deg = c.tilt_y_deg;
  base.turn_deg = c.turn_deg;
  base.pixel_x_mm = c.pixel_size_mm;
  base.pixel_y_mm = c.pixel_size_mm;
  base.flip = c.flip;
  base.width_px = width_px;
  base.height_px = height_px;
  base.mask_radius_px = c.mask_radius_px;
  if (const std::string error = DetectorError(base); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  // A top detector's centre is already the foot of the perpendicular, and its distance the
  // perpendicular one, so nothing is left to convert.
  if (c.placement == DetectorPlacement::kTop) return {base};
  const std::optional<DetectorParameters> through =
      DetectorThroughBeam(base, base.distance_mm, PixelPosition{c.centre_col, c.centre_row});
  if (!through) return Error{ErrorKind::kBadInput, "the tilted film would not face the crystal"};
  return {*through};
}

// The image size is not part of a calibration, so turning the result back with CalibrationDetector
// needs it passed again; dark_spots is left at its default.
Result<FilmCalibration> CalibrationOfDetector(const DetectorParameters& d) {
  if (const std::string error = DetectorError(d); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  if (d.pixel_x_mm != d.pixel_y_mm)
    return Error{ErrorKind::kBadInput, "a calibration has square pixels; these are not square"};
  FilmCalibration c;
  c.pixel_size_mm = d.pixel_x_mm;
  c.flip = d.flip;
  c.mask_radius_px = d.mask_radius_px;
  c.placement = d.placement;
  c.tilt_x_deg = d.tilt_x_deg;
  c.tilt_y_deg = d.tilt_y_deg;
  c.turn_deg = d.turn_deg;
  if (d.placement == DetectorPlacement::kTop) {
    c.centre_col = d.normal_col;
    c.centre_row = d.normal_row;
    c.distance_mm = d.distance_mm;
  } else {
    const Detector detector(d);
    const auto beam = detector.BeamPixel();
    // The beam's line meets the plane at distance / |cos| of the normal's angle to the beam.
    const double along = std::fabs(detector.Normal().x);
    // Written as a negated comparison so that NaN fails as well; it also guards the division
    // below.
    if (!beam || !(along > 0.0))
      return Error{ErrorKind::kBadInput, "the beam runs along the detector's plane"};
    c.centre_col = beam->col;
    c.centre_row = beam->row;
    c.distance_mm = d.distance_mm / along;
  }
  // A steep detector can be valid and still put the beam's pixel or its distance outside the
  // calibration's limits.
  if (const std::string error = FilmCalibrationError(c); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  return {c};
}

}  // namespace backlaue
