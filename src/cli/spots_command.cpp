// The batch command "spots": the spots of a film image, strongest first, as CSV or JSON rows.
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "film/film_numbers.h"
#include "film/film_result.h"
#include "film/spot_search.h"

namespace {

const std::string kUsage = "usage: backlaue spots IMAGE --pixel-size MM --centre COL,ROW [--flip none|x|y]\n"
                           "                      [--threshold SIGMA] [--min-separation PX] [--mask-radius PX]\n"
                           "                      [--max-spots N] [--dataset PATH] [--frame K]\n"
                           "                      [--placement back|transmission|top] [--calibration FILE]\n"
                           "                      [--format csv|json]\n"
                           "       (the pixel size and centre may instead be kept in IMAGE.calib, or come from\n"
                           "        --calibration: a calibration of this program or a LaueTools .det; --frame K\n"
                           "        chooses a frame of a stack, counted from 0)\n";

}  // namespace

int RunSpotsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "spots", kUsage, message);
    return status;
  };
  std::vector<std::pair<std::string, bool>> known{{"--threshold", false}, {"--min-separation", false}, {"--max-spots", false}};
  AddCalibrationOptions(known);
  int status = 0;
  const auto parsed = ParseFilmCommandArguments(args, "spots", kUsage, 1, "one IMAGE (an image file)", known,
                                                {}, out, err, status);
  if (!parsed) return status;
  const std::string& image = parsed->positional[0];
  const BatchOptions* options = &parsed->options;

  SpotSearchSettings settings;
  // An option not given keeps the search's default.
  const auto given = [&](const char* name) -> const std::string* {
    const auto it = options->values.find(name);
    return it == options->values.end() ? nullptr : &it->second;
  };
  if (const std::string* text = given("--threshold")) {
    const auto v = NumberIn(*text, kThresholdRange);
    if (!v) return fail("--threshold is " + RangeText(kThresholdRange) + " (sigma)");
    settings.threshold = *v;
  }
  if (const std::string* text = given("--min-separation")) {
    const auto v = NumberIn(*text, NumberRange{0.0, 1000.0});
    if (!v) return fail("--min-separation is from 0 to 1000 (pixels)");
    settings.min_separation = *v;
  }
  if (const std::string* text = given("--max-spots")) {
    const auto v = WholeIn(*text, 1, kMaxFilmSpots);
    if (!v) return fail("--max-spots is a whole number from 1 to " + std::to_string(kMaxFilmSpots));
    settings.max_spots = *v;
  }

  const auto film = LoadFilmArgument(image, *options, "spots", kUsage, err, status);
  if (!film) return status;
  const auto found = FindSpots(film->image, film->calibration, settings);
  // The settings were checked above: what fails here is the image.
  if (!found) return fail(QuotedName(image) + ": " + found.error, 1);
  if (found->invalid_pixels > 0) {
    const bool one = found->invalid_pixels == 1;
    err << "spots: " << found->invalid_pixels << (one ? " pixel of " : " pixels of ") << QuotedName(image)
        << (one ? " is" : " are") << " NaN or infinite and left out\n";
  }
  if (found->candidates > kMaxMeasuredPeaks) {
    err << "spots: " << found->candidates << " peaks stand above the threshold; only the " << kMaxMeasuredPeaks
        << " strongest are measured\n";
  }
  if (found->found > found->spots.size()) {
    err << "spots: " << found->found << " spots are found; the " << found->spots.size() << " strongest are written ("
        << (given("--max-spots") != nullptr ? "--max-spots" : "the most a spots table holds") << ")\n";
  }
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
