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
#include "cli/command_context.h"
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

// Gathers everything one film view needs into a FilmViewInputs, hands it to RunFilmView and
// returns the exit status. Options and the crystal overlay are parsed first. The image's lock is
// then taken before the image is loaded, because its state decides whether loading may change the
// image's files. Kept spots and the key script come last. The view then runs on a headless window
// or on one opened by the window module, and both paths finish in the same screenshot step, which
// can turn the view's status into 1.
int RunFilmCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(FilmCommandTable(), args, out, err);
  // A status here ends the run at once. The code below reads positional[0] without a size check of
  // its own, so nothing that uses the operands may move above this line.
  if (const auto ended = command.Ended()) return *ended;
  const std::vector<std::string>& positional = command->operands;
  const BatchOptions* options = &command->options;
  const bool headless =
      std::find(command->flags.begin(), command->flags.end(), "--headless") != command->flags.end();
  // An empty text counts as an option not given, in the checks below and in the screenshot step.
  const auto value = [&](const char* name) { return command->Text(name); };
  if (headless && value("--keys").empty()) return command.Fail("--headless needs --keys FILE");
  if (!headless && !value("--screenshot").empty() && value("--keys").empty()) {
    return command.Fail("--screenshot needs --keys FILE");
  }
  // The working directory is the current one here; only the data directory can be chosen by an
  // option.
  const DataPaths paths{".", ChooseDataDirectory(value("--data"))};

  FilmViewInputs inputs;
  inputs.image_path = positional[0];
  if (const Status read = ReadOptional(command.table(), command.arguments(), "--threshold",
                                       inputs.search.threshold);
      !read)
    return command.Fail(read.failure());
  // Without --crystal, --max-index bounds the indices of a crystal taken in the window.
  BatchOptions orientation_options = *options;
  // True only for --max-index without --crystal. With both given, the option stays in the map and
  // ParseOrientationOptions gets it along with the crystal.
  const bool window_crystal = !orientation_options.values.count("--crystal") &&
                              orientation_options.values.count("--max-index");
  if (window_crystal) {
    const auto n = command.Whole("--max-index");
    if (!n) return command.Fail(n.failure());
    inputs.max_index = static_cast<int16_t>(*n);
    // Only the copy loses the option; LoadFilmArgument below still gets the options as they were
    // given.
    orientation_options.values.erase("--max-index");
  }
  inputs.last_crystal_file = std::filesystem::path(paths.work) / kLastCrystalFile;
  // The result has two levels: a failure ends the run, while a success may still hold no overlay,
  // which is why inputs.overlay is tested again below.
  auto overlay = ParseOrientationOptions(orientation_options, paths, false);
  if (!overlay) return command.Fail(overlay.failure());
  inputs.overlay = std::move(*overlay);
  // While another view holds the image's files, this one changes none of them.
  inputs.lock = SpotsLock::Take(inputs.image_path);
  const bool other_view = inputs.lock->state() == SpotsLockState::kTaken;
  auto film = LoadFilmArgument(positional[0], *options, "film", err, !other_view);
  if (!film) return command.Fail(film.failure());
  // This works on the loaded film as a whole, so it has to come before the image is moved out of
  // it.
  ApplyDarkSpots(*film, positional[0], DarkSpotsGiven(command->flags), "film", err, !other_view);
  inputs.image = std::move(film->image);
  inputs.calibration = film->calibration;
  if (inputs.overlay)
    UseCalibrationDistance(inputs.overlay->crystal, film->calibration.distance_mm, "film", err);

  // Spots kept from an earlier session; a damaged file stops the start rather than be replaced.
  const std::filesystem::path spots_file = FilmSpotsPath(inputs.image_path);
  std::error_code code;
  // With an error code passed in, a failed query gives false instead of throwing.
  if (std::filesystem::exists(spots_file, code)) {
    auto spots = ReadSpotsTable(spots_file);
    if (!spots)
      return command.Fail(spots.error + " (move it away to start without those spots)", 1);
    inputs.spots = std::move(*spots);
  }

  std::vector<std::string> keys;
  if (!value("--keys").empty()) {
    // The true admits pointer tokens, which LoadKeyScript refuses by default.
    const auto script = LoadKeyScript(value("--keys"), true);
    if (!script) return command.Fail(script.error);
    keys = *script;
  }
  // Passes the view's result through when no screenshot was asked for or it was written. A failed
  // one gives 1 whatever the result was, so a run that ended with 3 then returns 1.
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
    // The inputs are given up here, the lock with them; the window stays, because its last picture
    // is read after the view has ended.
    const int result = RunFilmView(window, std::move(inputs), &err);
    return screenshot(window.shown(), result);
  }
  // In the window the script's keys arrive as if typed, and the run ends when they have run out.
  const auto module = LoadWindowModule();
  if (!module) {
    err << "film: " << module.error << "\n";
    return 1;
  }
  // Declared after the module, so it is destroyed before it: the window comes from code that the
  // module loaded.
  auto window = (*module)->open_film_window("backlaue film " + PrintableText(positional[0]), keys);
  if (!window) {
    err << "film: no display: use --headless or set DISPLAY (" << window.error << ")\n";
    return 1;
  }
  const int result = RunFilmView(**window, std::move(inputs), &err);
  return screenshot((*module)->shown_picture(**window), result);
}

}  // namespace backlaue
