// The calibration of a film image: pixel size, beam centre, mirror flip and collimator mask, and
// the conversion between pixels and film centimetres.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "film/film_result.h"

// Which film axis runs against the image axis: with kX the film x grows to the left of the image,
// with kY the film y grows down the image.
enum class FilmFlip { kNone, kX, kY };

// Pixel centres sit at integer coordinates counted from 0 at the top-left pixel; film x runs to the
// right and film y up, in centimetres from the beam centre, as in the pattern window.
struct FilmCalibration {
  double pixel_size_mm = 0.0;  // square pixels
  double centre_col = 0.0;     // the beam centre, in pixels
  double centre_row = 0.0;
  FilmFlip flip = FilmFlip::kNone;
  double mask_radius_px = 0.0;  // the collimator hole around the centre (0: none)
};

struct FilmPoint {
  double x_cm = 0.0;
  double y_cm = 0.0;
};

struct PixelPoint {
  double col = 0.0;
  double row = 0.0;
};

// x_cm = sx (col - col0) p / 10 and y_cm = sy (row0 - row) p / 10, with sx = -1 for a flip in x
// and sy = -1 for a flip in y (p the pixel size in millimetres).
FilmPoint PixelToFilm(const FilmCalibration& calibration, double col, double row);
// The inverse of PixelToFilm.
PixelPoint FilmToPixel(const FilmCalibration& calibration, double x_cm, double y_cm);

// "none", "x" or "y", and back (nullopt for any other text).
const char* FilmFlipName(FilmFlip flip);
std::optional<FilmFlip> ParseFilmFlip(std::string_view text);

// Empty when the calibration is usable: every value finite, the pixel size above 0 and at most
// kMaxPixelSizeMm, the centre within kMaxCentrePx of the image origin (it may lie off the image),
// the mask radius from 0 to kMaxCentrePx. Otherwise the text that says which value is wrong.
inline constexpr double kMaxPixelSizeMm = 100.0;
inline constexpr double kMaxCentrePx = 1.0e6;
std::string FilmCalibrationError(const FilmCalibration& calibration);

// Values given on the command line, each of which replaces the one kept beside the image.
struct FilmCalibrationOverrides {
  std::optional<double> pixel_size_mm;
  std::optional<double> centre_col;
  std::optional<double> centre_row;
  std::optional<FilmFlip> flip;
  std::optional<double> mask_radius_px;
};

// The kept calibration (if any) with the given values put over it. The pixel size and both centre
// coordinates must come from one or the other; the flip defaults to none and the mask radius to 0.
// The result is checked with FilmCalibrationError.
FilmResult<FilmCalibration> MergeFilmCalibration(const std::optional<FilmCalibration>& kept,
                                                 const FilmCalibrationOverrides& given);
