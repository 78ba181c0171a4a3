// The batch command "spots": the spots of a film image, strongest first, as CSV or JSON rows.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/dark_spots_option.h"
#include "cli/film_options.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "cli/spots_file.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "core/result.h"
#include "film/lauetools_peak_list.h"
#include "image/dark_spots.h"
#include "image/spot_search.h"
#include "image/spots_table.h"

namespace backlaue {

// Finds the spots of one film image and writes them to out as a table or as a LaueTools peak list.
// RunSpotsCommand reads the search settings and the thread count first, so that a bad value is
// refused before the image is loaded. The film then passes through ApplyDarkSpots into FindSpots,
// whose result feeds both the notes and the list. Notes on pixels or spots left out go to err, so
// that out carries the list alone and can be piped into another program.
const CommandTable& SpotsCommandTable() {
  static const CommandTable table{
      .name = "spots",
      .options = {ImageRow(), ShownAs(PixelSizeRow(), "--pixel-size MM"),
                  ShownAs(CentreRow(), "--centre COL,ROW"), FlipRow(),
                  OnNewLine(ThresholdRow(
                      "how far above its background a spot stands, in noise units (default 6)")),
                  MinSeparationRow(), MaskRadiusRow(),
                  OnNewLine(MaxSpotsRow("the N strongest spots only")), ThreadsRow(),
                  DarkSpotsRow(), DatasetRow(), FrameRow(), OnNewLine(PlacementRow()),
                  CalibrationRow(), OnNewLine(FormatRow({"csv", "json", "lauetools"}))},
      .operands_refusal = "give one IMAGE (an image file)",
      .notes =
          "       (the pixel size and centre may instead be kept in IMAGE.calib, or come from\n"
          "        --calibration: a calibration of this program or a LaueTools .det; --frame K\n"
          "        chooses a frame of a stack, counted from 0; lauetools writes the peer's .dat\n"
          "        peak list)\n",
  };
  return table;
}

int RunSpotsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(SpotsCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments& parsed = command.arguments();
  // Indexing does not check that an operand is there; this relies on Ended() having stopped a
  // command line that the table refuses.
  const std::string& image = parsed.operands[0];
  const bool lauetools = parsed.Format() == "lauetools";

  // An option not given keeps the search's default.
  SpotSearchSettings settings;
  if (const Status read = ReadSpotSearchOptions(command.table(), parsed, settings); !read)
    return command.Fail(read.failure());
  const auto threads = ThreadsOf(parsed);
  if (!threads) return command.Fail(threads.failure());
  settings.threads = *threads;

  auto film = LoadFilmArgument(image, parsed.options, "spots", err);
  if (!film) return command.Fail(film.failure());
  // Comes before the search, so that FindSpots and the hint further down both work on the film as
  // this call leaves it.
  ApplyDarkSpots(*film, image, DarkSpotsGiven(parsed.flags), "spots", err);
  const auto found = FindSpots(film->image, film->calibration, settings);
  // The settings were checked above: what fails here is the image.
  if (!found) return command.Fail(QuotedText(image) + ": " + found.error, 1);
  if (found->invalid_pixels > 0) {
    const bool one = found->invalid_pixels == 1;
    err << "spots: " << found->invalid_pixels << (one ? " pixel of " : " pixels of ")
        << QuotedText(image) << (one ? " is" : " are") << " NaN or infinite and left out\n";
  }
  // Concerns the peaks before they are measured; the note on `found` below concerns the spots
  // after it, so one run can print both.
  if (found->candidates > kMaxMeasuredPeaks) {
    err << "spots: " << found->candidates << " peaks stand above the threshold; only the "
        << kMaxMeasuredPeaks << " strongest are measured\n";
  }
  // The hint is asked for only when the calibration has no dark_spots setting; otherwise the text
  // is empty and nothing is printed.
  if (const std::string hint =
          film->calibration.dark_spots ? "" : DarkSpotsHint(film->image, film->calibration, *found);
      !hint.empty())
    err << "spots: " << hint << "\n";
  if (found->edge_spots > 0) {
    err << "spots: " << found->edge_spots
        << (found->edge_spots == 1 ? " spot whose centre lies" : " spots whose centres lie")
        << " within half a pixel of the image's edge " << (found->edge_spots == 1 ? "is" : "are")
        << " left out\n";
  }
  // With 300 spots found and --max-spots 50 the note reads "300 spots are found; the 50 strongest
  // are written (--max-spots)". Without that option the reason named is the size of a spots table.
  if (found->found > found->spots.size()) {
    err << "spots: " << found->found << " spots are found; the " << found->spots.size()
        << " strongest are written ("
        << (parsed.Has("--max-spots") ? "--max-spots" : "the most a spots table holds") << ")\n";
  }
  // This format has its own writer and returns here, so that the table below is written only for
  // the other formats that the option row lists.
  if (lauetools) {
    out << LaueToolsDatText(found->spots);
    return 0;
  }
  FoundSpotsTable(found->spots).Write(out, parsed.Format());
  return 0;
}

}  // namespace backlaue
