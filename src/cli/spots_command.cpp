// The batch command "spots": the spots of a film image, strongest first, as CSV or JSON rows.
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "film/film_numbers.h"
#include "film/spot_search.h"

namespace {

const std::string kUsage = "usage: backlaue spots IMAGE --pixel-size MM --centre COL,ROW [--flip none|x|y]\n"
                           "                      [--threshold SIGMA] [--min-separation PX] [--mask-radius PX]\n"
                           "                      [--max-spots N] [--format csv|json]\n"
                           "       (the pixel size and centre may instead be kept in IMAGE.calib)\n";

}  // namespace

int RunSpotsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "spots", kUsage, message);
    return status;
  };
  std::vector<std::pair<std::string, bool>> known{{"--threshold", false}, {"--min-separation", false}, {"--max-spots", false}};
  AddCalibrationOptions(known);
  int status = 0;
  const auto parsed = ParseFilmCommandArguments(args, "spots", kUsage, 1, "one IMAGE (a TIFF, PNG or JPEG file)", known,
                                                {}, out, err, status);
  if (!parsed) return status;
  const std::string& image = parsed->positional[0];
  const BatchOptions* options = &parsed->options;

  SpotSearchSettings settings;
  auto number = [&](const char* name, double low, double high, double& into) {
    const auto it = options->values.find(name);
    if (it == options->values.end()) return true;
    const auto v = ParseNumberList(it->second, 1);
    if (!v || !std::isfinite((*v)[0]) || (*v)[0] < low || (*v)[0] > high) return false;
    into = (*v)[0];
    return true;
  };
  if (!number("--threshold", 1.0, 100.0, settings.threshold)) return fail("--threshold is from 1 to 100 (sigma)");
  if (!number("--min-separation", 0.0, 1000.0, settings.min_separation)) {
    return fail("--min-separation is from 0 to 1000 (pixels)");
  }
  double max_spots = settings.max_spots;
  if (!number("--max-spots", 1.0, 1000000.0, max_spots) || max_spots != std::floor(max_spots)) {
    return fail("--max-spots is a whole number from 1 to 1000000");
  }
  settings.max_spots = static_cast<int>(max_spots);

  const auto film = LoadFilmArgument(image, *options, "spots", kUsage, err, status);
  if (!film) return status;
  const auto found = FindSpots(film->image, film->calibration, settings);
  if (!found) return fail(found.error);
  BatchTable table({"spot", "col", "row", "x_cm", "y_cm", "intensity", "background", "snr"});
  for (size_t i = 0; i < found->spots.size(); ++i) {
    const FilmSpot& s = found->spots[i];
    table.AddRow({{std::to_string(i + 1)},
                  {FilmFixedText(s.col, 3)},
                  {FilmFixedText(s.row, 3)},
                  {FilmFixedText(s.x_cm, 5)},
                  {FilmFixedText(s.y_cm, 5)},
                  {FilmSignificantText(s.intensity, 7)},
                  {FilmSignificantText(s.background, 7)},
                  {FilmFixedText(s.snr, 2)}});
  }
  table.Write(out, options->format);
  return 0;
}
