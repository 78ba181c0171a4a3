// The command "film": the film view of one image, in a window or headless from a key script.
#include "app/film_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <system_error>

#include "app/run.h"
#include "app/screenshot_png.h"
#include "app/window_loader.h"
#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/dark_spots_option.h"
#include "cli/film_options.h"
#include "core/data_paths.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"
#include "image/spots_lock.h"
#include "image/spots_table.h"
#include "platform/headless/headless_film_window.h"
#include "ui/film_view.h"

namespace backlaue {

namespace {

const std::string kUsage =
    "usage: backlaue film IMAGE [--placement back|transmission|top] [--calibration FILE]\n"
    "                     [--pixel-size MM] [--centre COL,ROW] [--flip none|x|y] [--mask-radius "
    "PX]\n"
    "                     [--dataset PATH] [--frame K] [--dark-spots] [--threshold SIGMA] "
    "[--crystal CRYSTAL --max-index N\n"
    "                     (--plane H,K,L --rotations A,B,G | --solution FILE [--rank R]) "
    "[--material FILE]]\n"
    "                     [--max-index N] [--headless] [--keys FILE [--screenshot F.png]] [--data "
    "DIR]\n"
    "Without --crystal the crystal is the working directory's XTALULT.ORN (K takes another in the\n"
    "window, up to index N, 12 by default). The spots, calibration and orientation are kept "
    "beside\n"
    "IMAGE (IMAGE.spots.csv, IMAGE.calib, IMAGE.solution.csv), unless another film view holds "
    "them.\n";

}  // namespace

int RunFilmCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "film", kUsage, message);
    return status;
  };
  std::vector<std::pair<std::string, bool>> known{
      {"--threshold", false}, {"--keys", false}, {"--screenshot", false}, {"--data", false}};
  AddCalibrationOptions(known);
  AddOrientationOptions(known);
  int status = 0;
  const auto parsed =
      ParseFilmCommandArguments(args, "film", kUsage, 1, "one IMAGE (an image file)", known,
                                {"--headless", kDarkSpotsFlag}, out, err, status);
  if (!parsed) return status;
  const std::vector<std::string>& positional = parsed->positional;
  const BatchOptions* options = &parsed->options;
  const bool headless =
      std::find(parsed->flags.begin(), parsed->flags.end(), "--headless") != parsed->flags.end();
  const auto value = [&](const char* name) {
    const auto it = options->values.find(name);
    return it == options->values.end() ? std::string() : it->second;
  };
  if (headless && value("--keys").empty()) return fail("--headless needs --keys FILE");
  if (!headless && !value("--screenshot").empty() && value("--keys").empty()) {
    return fail("--screenshot needs --keys FILE");
  }
  const DataPaths paths{".", ChooseDataDirectory(value("--data"))};

  FilmViewInputs inputs;
  inputs.image_path = positional[0];
  if (!value("--threshold").empty()) {
    const auto t = NumberIn(value("--threshold"), kThresholdRange);
    if (!t) return fail("--threshold is " + RangeText(kThresholdRange) + " (sigma)");
    inputs.search.threshold = *t;
  }
  // Without --crystal, --max-index bounds the indices of a crystal taken in the window.
  BatchOptions orientation_options = *options;
  const bool window_crystal = !orientation_options.values.count("--crystal") &&
                              orientation_options.values.count("--max-index");
  if (window_crystal) {
    const auto n = WholeIn(value("--max-index"), 1, kLargestFilmIndex);
    if (!n)
      return fail("--max-index is a whole number from 1 to " + std::to_string(kLargestFilmIndex));
    inputs.max_index = static_cast<int16_t>(*n);
    orientation_options.values.erase("--max-index");
  }
  inputs.last_crystal_file = std::filesystem::path(paths.work) / kLastCrystalFile;
  auto overlay =
      ParseOrientationOptions(orientation_options, paths, "film", kUsage, err, status, false);
  if (status != 0) return status;
  inputs.overlay = std::move(overlay);
  // While another view holds the image's files, this one changes none of them.
  inputs.lock = SpotsLock::Take(inputs.image_path);
  const bool other_view = inputs.lock->state() == SpotsLockState::kTaken;
  auto film = LoadFilmArgument(positional[0], *options, "film", kUsage, err, status, !other_view);
  if (!film) return status;
  ApplyDarkSpots(*film, positional[0], DarkSpotsGiven(parsed->flags), "film", err, !other_view);
  inputs.image = std::move(film->image);
  inputs.calibration = film->calibration;
  if (inputs.overlay)
    UseCalibrationDistance(inputs.overlay->crystal, film->calibration.distance_mm, "film", err);

  // Spots kept from an earlier session; a damaged file stops the start rather than be replaced.
  const std::filesystem::path spots_file = FilmSpotsPath(inputs.image_path);
  std::error_code code;
  if (std::filesystem::exists(spots_file, code)) {
    auto spots = ReadSpotsTable(spots_file);
    if (!spots) return fail(spots.error + " (move it away to start without those spots)", 1);
    inputs.spots = std::move(*spots);
  }

  std::vector<std::string> keys;
  if (!value("--keys").empty()) {
    const auto script = LoadKeyScript(value("--keys"), true);
    if (!script) return fail(script.error);
    keys = *script;
  }
  const auto screenshot = [&](const RgbPicture& shown, int result) {
    if (!value("--screenshot").empty()) {
      const auto png = EncodeRgbPng(shown);
      const std::string problem =
          png ? WriteFileAtomically(value("--screenshot"), *png).error : "could not be made";
      if (!problem.empty()) {
        err << "film: the screenshot " << QuotedText(value("--screenshot")) << " " << problem
            << "\n";
        return 1;
      }
    }
    return result;
  };
  if (headless) {
    HeadlessFilmWindow window(keys);
    const int result = RunFilmView(window, std::move(inputs), &err);
    return screenshot(window.shown(), result);
  }
  // In the window the script's keys arrive as if typed, and the run ends when they have run out.
  const auto module = LoadWindowModule();
  if (!module) {
    err << "film: " << module.error << "\n";
    return 1;
  }
  auto window = (*module)->open_film_window("backlaue film " + PrintableText(positional[0]), keys);
  if (!window) {
    err << "film: no display: use --headless or set DISPLAY (" << window.error << ")\n";
    return 1;
  }
  const int result = RunFilmView(**window, std::move(inputs), &err);
  return screenshot((*module)->shown_picture(**window), result);
}

}  // namespace backlaue
