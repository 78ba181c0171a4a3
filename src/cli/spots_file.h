// The spots of a batch command: any CSV with x_cm and y_cm (film centimetres) or col and row
// (pixels) columns, and LaueTools .dat and .cor peak lists, placed through the camera's detector.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/film_options.h"
#include "core/result.h"
#include "crystal/crystal.h"
#include "geometry/detector.h"
#include "identify/many_spot_index.h"
#include "image/film_calibration.h"
#include "image/spot_search.h"

namespace backlaue {

inline constexpr size_t kLargestSpotsFileBytes = 32u << 20;
inline constexpr size_t kLargestSpotCount = 100000;

struct SpotsFile {
  std::vector<LaueSpot> spots;  // in the order of the rows
  bool has_intensity = false;   // an `intensity` column was there (a peak list's intensities)
  // The camera the spots were placed with, when one was given or the file holds pixels: every
  // spot then has its pixel and its plane normal (zero for a spot the detector does not see:
  // off its image, in its mask or on the beam).
  std::optional<FilmCalibration> calibration;
  std::optional<DetectorParameters> detector;
  int unseen = 0;  // spots the detector does not see
};

// The table of the spots command: the spots found, strongest first, numbered from 1.
BatchTable FoundSpotsTable(const std::vector<FilmSpot>& spots);

// The spots of a file, told by its content:
//  - a LaueTools .dat (a header of blank-separated names with peak_X) or .cor (a header
//    "2theta chi X Y I"): the peer's pixels, placed with the camera's calibration, or for a .cor
//    without one with the calibration in its comments;
//  - else a CSV with a header: without a camera its x_cm and y_cm columns (and nothing is
//    placed, as always); with one, its col and row columns (pixels) when the camera has a
//    calibration and the table has them, else its x_cm and y_cm.
// The intensity column (or the peer's intensities), when not empty in every row, orders the
// spots. The camera is the calibration and placement of `camera` (a placement alone makes film
// centimetres its pixels); a calibration without a distance stands at crystal_distance_mm.
// A file that cannot be read is an error of kind kCannotRead; a file that is too large, lacks a
// column, holds a value that is not a finite number of moderate size, holds pixels without a
// calibration, or of which the detector sees no spot, one of kind kBadInput. The error's text,
// with the line, follows "<option>: "; a note on err says how many spots the detector does not
// see when some are not.
Result<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option,
                                const CameraArguments& camera, double crystal_distance_mm,
                                std::ostream& err);
// Without a camera: the x_cm and y_cm columns of a CSV, and the peak lists' pixels need one.
Result<SpotsFile> ReadSpotsFile(const std::string& path, std::string_view option,
                                std::ostream& err);

// Spots of film coordinates (typed, say), placed with the camera as ReadSpotsFile places a CSV's
// film coordinates; `what` names them in a message ("of the command line"). The error (after
// "<option>: ") when the camera makes no detector or sees none of them.
Result<SpotsFile> PlaceFilmSpots(const std::vector<LaueSpot>& spots, std::string_view what,
                                 const CameraArguments& camera, double crystal_distance_mm,
                                 std::string_view option, std::ostream& err);

// The distance of the calibration the spots were placed with, when it gives one, replaces the
// crystal's (standard error says so when they differ).
void UseSpotsCalibration(CrystalDefinition& crystal, const SpotsFile& spots,
                         std::string_view command, std::ostream& err);

// The spots of --spots-file placed with the camera; the calibration's distance, when it gives
// one, replaces the crystal's (standard error says so when they differ). The error follows
// "<command>: --spots-file: ".
Result<SpotsFile> ReadSpotsArgument(const BatchOptions& options, const CameraArguments& camera,
                                    CrystalDefinition& crystal, std::string_view command,
                                    std::ostream& err);

}  // namespace backlaue
