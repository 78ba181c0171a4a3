// The options that the film commands share: the image with its calibration, and the crystal and
// orientation whose simulated spots are drawn over it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/batch_table.h"
#include "core/data_paths.h"
#include "core/result.h"
#include "crystal/crystal.h"
#include "film/calibration_file.h"
#include "film/overlay_spots.h"
#include "image/film_calibration.h"
#include "image/film_image.h"

namespace backlaue {

// The arguments that are not options (nor an option's value) taken out of args in order; the
// options stay in rest. Every option takes a value, but for those named in `flags`.
void SplitPositionalArguments(const std::vector<std::string>& args,
                              std::vector<std::string>& positional, std::vector<std::string>& rest,
                              const std::vector<std::string>& flags = {});

// The table of the command "film", which opens the film view (in app: the window is not cli's).
struct CommandTable;
const CommandTable& FilmCommandTable();

// The camera given by --placement and --calibration.
struct CameraArguments {
  std::optional<DetectorPlacement> placement;
  std::optional<CameraCalibration> calibration;  // the file of --calibration, read
  std::string calibration_file;
};
// Reads --calibration FILE (this program's calibration or a LaueTools .det) and --placement; an
// error of kind kCannotRead for a file that cannot be read, kBadInput for a bad value or file.
Result<CameraArguments> ParseCameraArguments(const BatchOptions& options);
// A calibration's distance (mm; 0: none) replaces the crystal's for this run; standard error says
// so when the two differ.
void UseCalibrationDistance(CrystalDefinition& crystal, double distance_mm,
                            std::string_view command, std::ostream& err);
// --crystal, --max-index, --plane, --rotations, --solution, --rank and --material, none required
// (ParseOrientationOptions checks that they go together).
void AddOrientationOptions(std::vector<std::pair<std::string, bool>>& options);

// The largest simulated index of the film commands (the simulation's own limit).
inline constexpr int kLargestFilmIndex = 49;

// The spot search's threshold, in noise units, as the spots command and the film view take it.
inline constexpr NumberRange kThresholdRange{1.0, 100.0};

inline constexpr std::string_view kCalibrationUsage =
    "[--placement back|transmission|top] [--calibration FILE] [--pixel-size MM] [--centre "
    "COL,ROW]\n"
    "        [--flip none|x|y] [--mask-radius PX] [--dataset PATH] [--frame K]";
inline constexpr std::string_view kCameraUsage =
    "[--placement back|transmission|top] [--calibration FILE]";
inline constexpr std::string_view kOrientationUsage =
    "--crystal CRYSTAL --max-index N (--plane H,K,L --rotations A,B,G | --solution FILE [--rank "
    "R])\n"
    "        [--material FILE]";

struct LoadedFilm {
  FilmImage image;
  FilmCalibration calibration;
};

// The image and its calibration: IMAGE.calib beside it (or the file of --calibration instead)
// with the options given put over it (where no calibration is kept or given, the pixel size and
// beam centre that the image file itself gives fill what the options leave out). When the
// options change it the calibration is written back (a notice on err when that fails), unless not
// `keep`; `command` names the notice. An error of kind kCannotRead for a file that cannot be read,
// else kBadInput.
Result<LoadedFilm> LoadFilmArgument(const std::string& image, const BatchOptions& options,
                                    std::string_view command, std::ostream& err, bool keep = true);

// The crystal and orientation of the options; nullopt when no --crystal is given (and nothing
// that needs one), else the error (kCannotRead for a file that cannot be read). Unless
// `orientation_required`, the crystal may come without an orientation (the result is then not
// `oriented`).
Result<std::optional<FilmOverlaySource>> ParseOrientationOptions(const BatchOptions& options,
                                                                 const DataPaths& paths,
                                                                 bool orientation_required = true);

}  // namespace backlaue
