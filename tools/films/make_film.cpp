// make_film: a synthetic Laue film of a crystal in an orientation, with its truth, on a back,
// transmission or top detector.
//
//   make_film PREFIX --crystal CRYSTAL --max-index N (--plane H,K,L --rotations A,B,G |
//             --solution FILE [--rank R]) [--material FILE] --pixel-size MM --size W,H
//             [--placement back|transmission|top] [--distance MM] [--tilt TX,TY] [--turn DEG]
//             [--centre COL,ROW] [--mask-radius PX] [--peak PHOTONS] [--background PHOTONS]
//             [--read-noise UNITS] [--correlation PX] [--seed N] [--defects] [--dark-spots]
//
// writes PREFIX.tif (16-bit, Deflate), PREFIX.png (16-bit), the calibration beside each, and
// PREFIX.truth.csv: one row a drawn spot with its pixel, film place, indices, peak and whether
// it is wholly visible. The centre is the pixel where the beam meets a back or transmission film
// and the foot of the perpendicular from the crystal on a top detector; the mask is the
// collimator hole of a back film or the beam stop of a transmission film (a top detector has
// none).
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "core/data_paths.h"
#include "core/files.h"
#include "core/number_form.h"
#include "film/calibration_file.h"
#include "film/laue_film.h"
#include "image/dark_spots.h"
#include "image/film_writer.h"

using namespace backlaue;

namespace {

int Usage(const std::string& message) {
  std::cerr << "make_film: " << message << "\n"
            << "usage: make_film PREFIX --crystal CRYSTAL --max-index N (--plane H,K,L --rotations "
               "A,B,G |\n"
               "                 --solution FILE [--rank R]) [--material FILE] --pixel-size MM "
               "--size W,H\n"
               "                 [--placement back|transmission|top] [--distance MM] [--tilt "
               "TX,TY] [--turn DEG]\n"
               "                 [--centre COL,ROW] [--mask-radius PX] [--peak PHOTONS] "
               "[--background PHOTONS]\n"
               "                 [--read-noise UNITS] [--correlation PX] [--seed N] [--defects] "
               "[--dark-spots]\n"
               "       (--dark-spots: dark spots on a light ground, kept so in the calibration)\n";
  return 2;
}

// A number option's value: `fallback` when it is not given, NaN when it is not a finite number.
double OptionNumber(const BatchOptions& options, const char* name, double fallback) {
  const auto it = options.values.find(name);
  if (it == options.values.end()) return fallback;
  const auto v = ParseNumberList(it->second, 1);
  return v && std::isfinite((*v)[0]) ? (*v)[0] : std::nan("");
}

// The film's calibration, and the detector's size and mask in `settings`, from the options; the
// status to exit with when one of them is wrong.
std::optional<int> ReadCalibration(const BatchOptions& options, const FilmOverlaySource& source,
                                   LaueFilmSettings& settings, FilmCalibration& calibration) {
  const auto size = ParseNumbersIn(options.values.at("--size"), 2, NumberRange{16, 8192, true});
  if (!size) return Usage("--size is W,H, whole numbers from 16 to 8192 pixels");
  settings.detector.width = static_cast<int>((*size)[0]);
  settings.detector.height = static_cast<int>((*size)[1]);
  calibration.pixel_size_mm = OptionNumber(options, "--pixel-size", 0.1);
  calibration.centre_col = (settings.detector.width - 1) / 2.0;
  calibration.centre_row = (settings.detector.height - 1) / 2.0;
  if (options.values.count("--centre") != 0) {
    const auto centre = ParseNumberList(options.values.at("--centre"), 2);
    if (!centre) return Usage("--centre is COL,ROW");
    calibration.centre_col = (*centre)[0];
    calibration.centre_row = (*centre)[1];
  }
  if (options.values.count("--placement") != 0) {
    const auto placement = ParseDetectorPlacement(options.values.at("--placement"));
    if (!placement) return Usage("--placement is back, transmission or top");
    calibration.placement = *placement;
  }
  const bool top = calibration.placement == DetectorPlacement::kTop;
  if (options.values.count("--distance") != 0) {
    const auto distance = NumberIn(options.values.at("--distance"),
                                   NumberRange{0.0, kMaxDetectorDistanceMm, false, true});
    if (!distance) return Usage("--distance is in millimetres, above 0 and at most 10000");
    calibration.distance_mm = *distance;
  }
  if (options.values.count("--tilt") != 0) {
    const auto tilt = ParseNumbersIn(options.values.at("--tilt"), 2,
                                     NumberRange{-kMaxDetectorTiltDeg, kMaxDetectorTiltDeg});
    if (!tilt) return Usage("--tilt is TX,TY in degrees, each within 45");
    calibration.tilt_x_deg = (*tilt)[0];
    calibration.tilt_y_deg = (*tilt)[1];
  }
  if (options.values.count("--turn") != 0) {
    const auto turn = NumberIn(options.values.at("--turn"), NumberRange{-180.0, 180.0});
    if (!turn) return Usage("--turn is in degrees, from -180 to 180");
    calibration.turn_deg = *turn;
  }
  // A top detector lies beside the beam: nothing of it needs to be shielded from it.
  if (top && options.values.count("--mask-radius") != 0 &&
      OptionNumber(options, "--mask-radius", 0.0) != 0.0) {
    return Usage("a top detector has no collimator hole or beam stop: --mask-radius must be 0");
  }
  calibration.mask_radius_px =
      OptionNumber(options, "--mask-radius", top ? 0.0 : settings.detector.width / 25.0);
  if (const std::string bad = FilmCalibrationError(calibration); !bad.empty()) return Usage(bad);
  const auto detector = CalibrationDetector(calibration, 10.0 * double{source.crystal.distance},
                                            settings.detector.width, settings.detector.height);
  if (!detector) return Usage(detector.error);
  settings.detector.hole_radius_px = calibration.mask_radius_px;
  return std::nullopt;
}

// The photon counts, the noise and the detector's defects; the status to exit with when a number
// is wrong.
std::optional<int> ReadExposure(const BatchOptions& options, bool defects,
                                LaueFilmSettings& settings) {
  settings.peak = OptionNumber(options, "--peak", settings.peak);
  settings.detector.background =
      OptionNumber(options, "--background", settings.detector.background);
  settings.detector.read_noise = OptionNumber(options, "--read-noise", 0.0);
  settings.detector.read_noise_correlation_px = OptionNumber(options, "--correlation", 0.0);
  settings.detector.seed = static_cast<std::uint64_t>(OptionNumber(options, "--seed", 1.0));
  for (const double v : {settings.peak, settings.detector.background, settings.detector.read_noise,
                         settings.detector.read_noise_correlation_px}) {
    if (!(v >= 0.0))
      return Usage("--peak, --background, --read-noise and --correlation are numbers from 0");
  }
  if (defects) {
    // A module gap, a dead column and a few hot pixels, away from the middle.
    settings.detector.gap_rows = {settings.detector.height / 3};
    settings.detector.dead_cols = {settings.detector.width * 3 / 4};
    for (int i = 1; i <= 5; ++i) {
      settings.detector.hot_pixels.push_back(
          {settings.detector.width * i / 7, settings.detector.height * i / 9, 65535.0f});
    }
  }
  return std::nullopt;
}

// Writes the film as TIFF and PNG, each with its calibration beside it, and the truth table; the
// status to exit with.
int WriteFilmFiles(const std::string& prefix, const LaueFilm& made,
                   const FilmCalibration& calibration) {
  for (const auto& [file, written] :
       {std::pair{prefix + ".tif", WriteFilmTiff16(prefix + ".tif", made.film.image, true)},
        std::pair{prefix + ".png", WriteFilmPng16(prefix + ".png", made.film.image)}}) {
    if (!written) {
      std::cerr << "make_film: " << written.error << "\n";
      return 1;
    }
    if (const Status kept = WriteFilmCalibration(FilmCalibrationPath(file), calibration); !kept) {
      std::cerr << "make_film: " << kept.error << "\n";
      return 1;
    }
  }
  BatchTable truth(
      {"spot", "col", "row", "x_cm", "y_cm", "h", "k", "l", "peak", "peak_snr", "visible"});
  for (size_t i = 0; i < made.spots.size(); ++i) {
    const OverlaySpot& s = made.spots[i];
    truth.AddRow({{std::to_string(i + 1)},
                  {FixedText(s.col, 3)},
                  {FixedText(s.row, 3)},
                  {FixedText(s.x_cm, 5)},
                  {FixedText(s.y_cm, 5)},
                  {std::to_string(s.h)},
                  {std::to_string(s.k)},
                  {std::to_string(s.l)},
                  {FixedText(made.peaks[i], 1)},
                  {FixedText(made.film.peak_snr[i], 2)},
                  {made.film.visible[i] ? "1" : "0"}});
  }
  std::ostringstream text;
  truth.Write(text, "csv");
  if (const std::string problem = WriteFileAtomically(prefix + ".truth.csv", text.str()).error;
      !problem.empty()) {
    std::cerr << "make_film: " << prefix << ".truth.csv " << problem << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const DataPaths paths{".", ChooseDataDirectory("")};
  std::vector<std::string> positional, rest;
  SplitPositionalArguments(std::vector<std::string>(argv + 1, argv + argc), positional, rest,
                           {"--defects", "--dark-spots"});
  if (positional.size() != 1) return Usage("give one PREFIX for the files");
  bool defects = false, dark_spots = false;
  std::vector<std::string> valued;
  for (const std::string& arg : rest) {
    if (arg == "--dark-spots") {
      dark_spots = true;
    } else if (arg == "--defects") {
      defects = true;
    } else {
      valued.push_back(arg);
    }
  }
  std::vector<std::pair<std::string, bool>> known{
      {"--pixel-size", true},  {"--size", true},         {"--placement", false},
      {"--distance", false},   {"--tilt", false},        {"--turn", false},
      {"--centre", false},     {"--mask-radius", false}, {"--peak", false},
      {"--background", false}, {"--read-noise", false},  {"--correlation", false},
      {"--seed", false}};
  AddOrientationOptions(known);
  const auto options = ParseBatchOptions(valued, known, "");
  if (!options) return Usage(options.error);
  const auto read = ParseOrientationOptions(*options, paths);
  if (!read) {
    BatchUsageError(std::cerr, "make_film", "", read.error);
    return ExitStatus(read.kind);
  }
  if (!*read) return Usage("--crystal and an orientation are required");
  const auto& source = *read;

  LaueFilmSettings settings;
  FilmCalibration calibration;
  if (const auto refused = ReadCalibration(*options, *source, settings, calibration))
    return *refused;
  const bool top = calibration.placement == DetectorPlacement::kTop;
  if (const auto refused = ReadExposure(*options, defects, settings)) return *refused;

  LaueFilm made = MakeLaueFilm(*source, calibration, settings);
  // As a film or a plate shown printed: the search reads it back inverted.
  if (dark_spots) {
    InvertFilmImage(made.film.image);
    calibration.dark_spots = true;
  }
  if (made.spots.empty())
    std::cerr << "make_film: no spot of this orientation falls on the detector\n";
  const std::string prefix = positional[0];
  if (const int written = WriteFilmFiles(prefix, made, calibration); written != 0) return written;
  const char* const kind = calibration.placement == DetectorPlacement::kTransmission
                               ? " transmission film"
                           : top ? " top detector"
                                 : " film";
  std::cout << "make_film: " << made.spots.size() << " spots on a " << settings.detector.width
            << " x " << settings.detector.height << kind << ": " << prefix << ".tif, " << prefix
            << ".png, " << prefix << ".truth.csv\n";
  return 0;
}
