// The batch command "spots": the spots of a film image, strongest first, as CSV or JSON rows.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/dark_spots_option.h"
#include "cli/film_options.h"
#include "core/quoted_text.h"
#include "core/number_form.h"
#include "core/result.h"
#include "film/dark_spots.h"
#include "film/lauetools_peak_list.h"
#include "film/spot_search.h"
#include "film/spots_table.h"

namespace {

const std::string kUsage = "usage: backlaue spots IMAGE --pixel-size MM --centre COL,ROW [--flip none|x|y]\n"
                           "                      [--threshold SIGMA] [--min-separation PX] [--mask-radius PX]\n"
                           "                      [--max-spots N] [--dark-spots] [--dataset PATH] [--frame K]\n"
                           "                      [--placement back|transmission|top] [--calibration FILE]\n"
                           "                      [--format csv|json|lauetools]\n"
                           "       (the pixel size and centre may instead be kept in IMAGE.calib, or come from\n"
                           "        --calibration: a calibration of this program or a LaueTools .det; --frame K\n"
                           "        chooses a frame of a stack, counted from 0; lauetools writes the peer's .dat\n"
                           "        peak list)\n";

}  // namespace

int RunSpotsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "spots", kUsage, message);
    return status;
  };
  std::vector<std::pair<std::string, bool>> known{{"--threshold", false}, {"--min-separation", false}, {"--max-spots", false}};
  AddCalibrationOptions(known);
  // The peer's peak list is no table of this program's columns: take it out before the options
  // shared with the other commands are read.
  std::vector<std::string> rest;
  bool lauetools = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size() && args[i + 1] == "lauetools") {
      if (lauetools) return fail("--format given twice");
      lauetools = true;
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (lauetools && std::find(rest.begin(), rest.end(), "--format") != rest.end()) return fail("--format given twice");
  int status = 0;
  const auto parsed = ParseFilmCommandArguments(rest, "spots", kUsage, 1, "one IMAGE (an image file)", known,
                                                {kDarkSpotsFlag}, out, err, status);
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

  auto film = LoadFilmArgument(image, *options, "spots", kUsage, err, status);
  if (!film) return status;
  ApplyDarkSpots(*film, image, DarkSpotsGiven(parsed->flags), "spots", err);
  const auto found = FindSpots(film->image, film->calibration, settings);
  // The settings were checked above: what fails here is the image.
  if (!found) return fail(QuotedText(image) + ": " + found.error, 1);
  if (found->invalid_pixels > 0) {
    const bool one = found->invalid_pixels == 1;
    err << "spots: " << found->invalid_pixels << (one ? " pixel of " : " pixels of ") << QuotedText(image)
        << (one ? " is" : " are") << " NaN or infinite and left out\n";
  }
  if (found->candidates > kMaxMeasuredPeaks) {
    err << "spots: " << found->candidates << " peaks stand above the threshold; only the " << kMaxMeasuredPeaks
        << " strongest are measured\n";
  }
  if (const std::string hint = film->calibration.dark_spots ? "" : DarkSpotsHint(film->image, film->calibration, *found); !hint.empty())
    err << "spots: " << hint << "\n";
  if (found->edge_spots > 0) {
    err << "spots: " << found->edge_spots << (found->edge_spots == 1 ? " spot whose centre lies" : " spots whose centres lie")
        << " within half a pixel of the image's edge " << (found->edge_spots == 1 ? "is" : "are") << " left out\n";
  }
  if (found->found > found->spots.size()) {
    err << "spots: " << found->found << " spots are found; the " << found->spots.size() << " strongest are written ("
        << (given("--max-spots") != nullptr ? "--max-spots" : "the most a spots table holds") << ")\n";
  }
  if (lauetools) {
    out << LaueToolsDatText(found->spots);
    return 0;
  }
  BatchTable table({"spot", "col", "row", "x_cm", "y_cm", "intensity", "background", "snr", "centre"});
  for (size_t i = 0; i < found->spots.size(); ++i) {
    const FilmSpot& s = found->spots[i];
    table.AddRow({{std::to_string(i + 1)},
                  {FixedText(s.col, 3)},
                  {FixedText(s.row, 3)},
                  {FixedText(s.x_cm, 5)},
                  {FixedText(s.y_cm, 5)},
                  {SignificantText(s.intensity, 7)},
                  {SignificantText(s.background, 7)},
                  {FixedText(s.snr, 2)},
                  {SpotCentreName(s.centre), true}});
  }
  table.Write(out, options->format);
  return 0;
}
