// The calibration of a film image: pixel size, beam centre, mirror flip and collimator mask, and
// the conversion between pixels and film centimetres.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "geometry/detector.h"

namespace backlaue {

// Pixel centres sit at integer coordinates counted from 0 at the top-left pixel; film x runs to the
// right and film y up, in centimetres from the centre, as in the pattern window.
//
// The centre is where the beam meets the film for a back or a transmission film (today's files:
// an untilted back film, whose centre is also the foot of the perpendicular from the crystal),
// and the foot of the perpendicular for a detector above the crystal, which the beam never meets.
struct FilmCalibration {
  double pixel_size_mm = 0.0;  // square pixels
  double centre_col = 0.0;     // the centre, in pixels
  double centre_row = 0.0;
  DetectorFlip flip = DetectorFlip::kNone;
  double mask_radius_px = 0.0;  // the collimator hole or the beam stop around the beam (0: none)
  DetectorPlacement placement = DetectorPlacement::kBack;
  // From the crystal to the centre along the beam (back, transmission), or perpendicular to the
  // plane (top); 0: the distance of the crystal definition.
  double distance_mm = 0.0;
  double tilt_x_deg =
      0.0;  // the plane's tilts and the pixel grid's turn in it, as the detector has them
  double tilt_y_deg = 0.0;
  double turn_deg = 0.0;
  // The spots are dark on a light ground (film, plates shown as printed): the image is searched,
  // measured and shown inverted.
  bool dark_spots = false;
};

struct FilmPoint {
  double x_cm = 0.0;
  double y_cm = 0.0;
};

// x_cm = sx (col - col0) p / 10 and y_cm = sy (row0 - row) p / 10, with sx = -1 for a flip in x
// and sy = -1 for a flip in y (p the pixel size in millimetres).
FilmPoint PixelToFilm(const FilmCalibration& calibration, double col, double row);
// The inverse of PixelToFilm.
PixelPosition FilmToPixel(const FilmCalibration& calibration, double x_cm, double y_cm);

// Empty when the calibration is usable: every value finite, the pixel size from
// kMinDetectorPixelMm to kMaxPixelSizeMm, the centre within kMaxCentrePx of the image origin (it
// may lie off the image), the mask radius from 0 to kMaxCentrePx, the distance 0 or from
// kMinDetectorDistanceMm to kMaxDetectorDistanceMm, the tilts within kMaxDetectorTiltDeg and the
// turn within 180 degrees. Otherwise the text that says which value is wrong.
inline constexpr double kMaxPixelSizeMm = 100.0;
inline constexpr double kMaxCentrePx = 1.0e6;
std::string FilmCalibrationError(const FilmCalibration& calibration);

// Values given on the command line, each of which replaces the one kept beside the image.
struct FilmCalibrationOverrides {
  std::optional<double> pixel_size_mm;
  std::optional<double> centre_col;
  std::optional<double> centre_row;
  std::optional<DetectorFlip> flip;
  std::optional<double> mask_radius_px;
  std::optional<DetectorPlacement> placement;
};

// The kept calibration (if any) with the given values put over it. The pixel size and both centre
// coordinates must come from one or the other; the flip defaults to none, the mask radius to 0 and
// the placement to back.
// The result is checked with FilmCalibrationError.
Result<FilmCalibration> MergeFilmCalibration(const std::optional<FilmCalibration>& kept,
                                             const FilmCalibrationOverrides& given);

// The detector of a usable calibration on an image of the given size (0: not known), at the
// calibration's distance or, when it gives none, at crystal_distance_mm. Fails when the tilted
// plane would not face the crystal or the values make no detector.
Result<DetectorParameters> CalibrationDetector(const FilmCalibration& calibration,
                                               double crystal_distance_mm, int width_px = 0,
                                               int height_px = 0);
// The calibration of a detector, which CalibrationDetector turns back into it: the centre where
// the beam meets a back or transmission detector, at the distance along the beam, or the foot of
// the perpendicular of a top detector at the perpendicular distance; the tilts, turn, pixel size,
// flip and mask as they are. Fails for rectangular pixels, a beam that runs along the plane, or
// values that make no calibration.
Result<FilmCalibration> CalibrationOfDetector(const DetectorParameters& detector);

}  // namespace backlaue
