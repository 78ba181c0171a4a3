// The batch command "identify": the solutions of an orientation search as CSV or JSON rows.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "cli/spots_file.h"
#include "core/quoted_text.h"
#include "identify/many_spot_index.h"
#include "identify/solution_search.h"
#include "solutions/solution_orientation.h"

namespace backlaue {

namespace {

// A tolerance of 0 degrees matches no pair, and one beyond 90 degrees means nothing more.
constexpr NumberRange kAngularRange{0, 90, false, true};
// No fractional index lies farther than 0.5 from its nearest integer.
constexpr NumberRange kIndexToleranceRange{0, 0.5};
// Film coordinates far beyond any experiment are refused rather than overflowed.
constexpr NumberRange kSpotRange{-1e6, 1e6};
// Up to a year: a longer limit is no limit.
constexpr NumberRange kTimeLimitRange{0, 3.2e7, false, true};

// One row of the table: the solution, its angles, the indices of the spots and the matrix U.
std::vector<BatchCell> SolutionRow(int number, const Solution& s, int spot_count,
                                   const CrystalDefinition& crystal) {
  // One h k l triple for each spot, joined by semicolons in spot order: two spots give "1 1 1;2 0
  // 0". Only the first spot_count codes are read, as the solution may have room for more.
  std::string indices;
  for (int i = 0; i < spot_count; ++i) {
    // The decoded indices are floats, and the casts below cut toward zero, so they rely on
    // DecodeIndexCode giving whole numbers.
    const math::Vec3f hkl = DecodeIndexCode(s.codes[static_cast<size_t>(i)]);
    if (i > 0) indices += ';';
    indices += std::to_string(static_cast<int>(hkl[0])) + ' ' +
               std::to_string(static_cast<int>(hkl[1])) + ' ' +
               std::to_string(static_cast<int>(hkl[2]));
  }
  // The order of the cells must follow the header in RunIdentifyCommand. The flag after indices
  // marks a cell that holds text, where the other cells hold single numbers.
  std::vector<BatchCell> row{{std::to_string(number)}, {ShortestText(s.alpha)},
                             {ShortestText(s.beta)},   {ShortestText(s.phi)},
                             {ShortestText(s.omega)},  {indices, true}};
  // Column j of U is the image of the j-th crystal Cartesian axis.
  const SolutionOrientation o = OrientationOfSolution(s, crystal);
  // U is found by columns but written by rows, so the nine texts are collected here first.
  std::array<std::string, 9> u;
  // Each pass carries one crystal unit vector into the laboratory and stores the result as column
  // j. The component i = 0 of the vector j = 2 goes to u[3 * 0 + 2] = u[2], the cell under u13.
  for (size_t j = 0; j < 3; ++j) {
    math::Vec3f e{};
    e[j] = 1.0f;
    const math::Vec3f column = CarryToLaboratory(o, e);
    for (size_t i = 0; i < 3; ++i) u[3 * i + j] = ShortestText(column[i]);
  }
  // These nine cells follow the first six and make the fifteen that the header names.
  for (const std::string& value : u) row.push_back({value});
  return row;
}

}  // namespace

// The rows carry the ranges and refusals that the run relies on. --spot is required unless
// --spots-file is given, and RunIdentifyCommand parses each --spot with this same row, so its two
// numbers and their range are set here alone. The thread limit in the notes is built from
// kMostThreads and follows that constant.
const CommandTable& IdentifyCommandTable() {
  static const CommandTable table{
      .name = "identify",
      .options = {CrystalRow(),
                  MatchMaxIndexRow("the largest index of the planes tried", true),
                  AngularToleranceRow(
                      "the largest difference of an angle between two spots and two planes", true,
                      kAngularRange),
                  OnNewLine(IndexToleranceRow(
                      "the largest distance of a further spot's indices from whole numbers", true,
                      kIndexToleranceRange)),
                  {.name = "--spot",
                   .value = "X,Y",
                   .required = true,
                   .unless = "--spots-file",
                   .repeatable = true,
                   .numbers = 2,
                   .range = kSpotRange,
                   .refusal = "--spot is the film coordinates X,Y in cm, each {range}",
                   .help = "a spot in film centimetres: the two fundamental spots first, up to\n"
                           "seven more after them",
                   .shown = "(--spot X,Y --spot X,Y [--spot X,Y ...] |"},
                  ShownAs(SpotsFileRow(), "--spots-file FILE)", true),
                  PlacementRow(),
                  CalibrationRow(),
                  OnNewLine(ThreadsRow()),
                  NumberRow(
                      "--time-limit", "SECONDS", kTimeLimitRange,
                      "--time-limit is a number of seconds {range}",
                      "a search that runs longer stops with status 1 and writes no solutions"),
                  FormatRow()},
      .notes =
          "       (FILE: any CSV with a header that has x_cm and y_cm columns, or col and row "
          "(pixels) with\n"
          "        --calibration, or a LaueTools .dat or .cor peak list: the first two rows are "
          "the\n"
          "        fundamental spots, up to seven more follow)\n"
          "       (--placement: back (the default), transmission or top; --calibration: a "
          "calibration of\n"
          "        this program or a LaueTools .det, whose distance replaces the crystal's)\n"
          "       (N: threads from 1 to " +
          BoundText(kMostThreads) + ", or 0, the default, for one on every core)\n",
  };
  return table;
}

// Reads the options, then gathers the spots into one list whichever way they were given, then
// searches and writes the rows. The table is written only after the search has finished, so a run
// that times out leaves no partial table. A finished search returns 0 even when it found no
// solution.
int RunIdentifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(IdentifyCommandTable(), args, out, err);
  // A status here means that the context has already dealt with the call and nothing is left to
  // run.
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments& options = command.arguments();
  const std::vector<std::string> spot_texts = options.All("--spot");

  SearchOptions search;
  const auto threads = ThreadsOf(options);
  if (!threads) return command.Fail(threads.failure());
  search.threads = *threads;
  std::string time_limit;
  if (options.Has("--time-limit")) {
    const auto seconds = command.Number("--time-limit");
    if (!seconds) return command.Fail(seconds.failure());
    // The text as typed is kept so that the time-out message repeats the user's own figure.
    time_limit = options.Text("--time-limit");
    // The conversion from floating seconds to clock ticks would overflow for huge values; the
    // range of the option prevents that. With nanosecond ticks its upper end, 3.2e7 s, is 3.2e16
    // ticks, well below the 9.2e18 of a 64-bit count.
    search.time_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(*seconds));
  }

  auto matching = ReadMatchingOptions(command.table(), options);
  if (!matching) return command.Fail(matching.failure());
  // Points into matching, which must therefore outlive the search. The spots' calibration is
  // applied through this pointer, so the search and the rows use the same crystal.
  CrystalDefinition* crystal = &matching->crystal;
  SearchSettings settings;
  // The three values are dereferenced without a test: a success of ReadMatchingOptions has to mean
  // that they are present.
  settings.max_test_index = static_cast<int16_t>(*matching->max_index);
  settings.angular_tolerance = static_cast<float>(*matching->angular_tolerance);
  settings.index_tolerance = static_cast<float>(*matching->index_tolerance);

  const auto camera = ParseCameraArguments(options.options);
  if (!camera) return command.Fail(camera.failure());
  // The spots, typed (film coordinates) or from a table, placed with the camera when one is given.
  std::vector<LaueSpot> places;
  // The crystal holds its distance in cm, the camera functions take mm: 3 cm becomes 30 mm. It is
  // taken before UseSpotsCalibration receives the crystal, so it is the crystal's own distance.
  const double crystal_distance_mm = static_cast<double>(crystal->distance) * 10.0;
  if (options.Has("--spots-file")) {
    const std::string& file = options.Text("--spots-file");
    if (!spot_texts.empty())
      return command.Fail("give either --spot X,Y or --spots-file FILE, not both");
    // A spots file that cannot be used is a file that cannot be read, for this command.
    auto read = ReadSpotsFile(file, "identify: --spots-file", *camera, crystal_distance_mm, err);
    if (!read) return command.FailAlone(read.failure(), 1);
    UseSpotsCalibration(*crystal, *read, "identify", err);
    places = std::move(read->spots);
    // Surplus rows are cut from the end with a notice, which keeps the two fundamental spots at
    // the head of the list. Surplus --spot options are refused instead.
    if (places.size() > static_cast<size_t>(kMaxSpots)) {
      err << "identify: " << QuotedText(file) << " holds " << places.size() << " spots; the first "
          << kMaxSpots << " are used\n";
      places.resize(static_cast<size_t>(kMaxSpots));
    }
    if (places.size() < 2)
      return command.Fail(QuotedText(file) + " holds fewer than the two fundamental spots");
  } else {
    // The table lets --spot be repeated without a count, so the number of spots is checked here.
    // No spot at all also ends up here.
    if (spot_texts.size() < 2 || spot_texts.size() > static_cast<size_t>(kMaxSpots)) {
      return command.Fail("give 2 to 9 spots with --spot X,Y, or --spots-file FILE");
    }
    for (const std::string& text : spot_texts) {
      const auto xy = NumbersOf(RowOf(command.table(), "--spot"), text);
      if (!xy) return command.Refuse("--spot");
      LaueSpot spot;
      spot.x_cm = (*xy)[0];
      spot.y_cm = (*xy)[1];
      places.push_back(spot);
    }
    // Typed coordinates with neither a calibration nor a placement other than back go on as they
    // are; any other camera has to place them first.
    if (camera->calibration ||
        (camera->placement && *camera->placement != DetectorPlacement::kBack)) {
      auto placed = PlaceFilmSpots(places, "of the command line", *camera, crystal_distance_mm,
                                   "identify", err);
      // Status 2, where an unusable spots file gives 1: these spots came from the arguments, not
      // from a file.
      if (!placed) return command.FailAlone(placed.failure(), 2);
      UseSpotsCalibration(*crystal, *placed, "identify", err);
      places = std::move(placed->spots);
    }
  }
  // The search takes arrays of fixed size. Both branches above have held the list to kMaxSpots, so
  // the index below stays within them.
  MeasuredSpots spots;
  for (const LaueSpot& place : places) {
    const size_t i = static_cast<size_t>(spots.count);
    spots.x[i] = static_cast<float>(place.x_cm);
    spots.y[i] = static_cast<float>(place.y_cm);
    // A placed spot is judged by its normal: a zero vector has norm 0 and is refused, a unit
    // normal passes. The negated comparison refuses a NaN too.
    if (place.normal) {
      // Every spot is one the search needs.
      if (!(math::Norm(*place.normal) > 0.5)) {
        return command.Fail("the detector does not see spot " + std::to_string(i + 1) +
                            " (off its image, in its mask or on "
                            "the beam)");
      }
    } else if (i >= 2 && spots.x[i] == 0.0f && spots.y[i] == 0.0f) {
      // In the dialogue 0, 0 ends the list of further spots, so no further spot lies there.
      return command.Fail("only the two fundamental spots may lie at 0,0");
    }
    // Uses the crystal's distance as it stands now, so this must come after UseSpotsCalibration.
    spots.normal[i] = PairSearchNormal(place, crystal->distance);
    ++spots.count;
  }

  const SearchRun run = RunSearchAnyPlacement(*crystal, settings, spots, search);
  // Returns before any row is made; the notice goes to standard error alone.
  if (run.end == SearchEnd::kTimedOut) {
    err << "identify: the search did not finish within the time limit of " << time_limit
        << " seconds; no solutions are written\n";
    return 1;
  }
  const SolutionTable& table = run.table;
  // These names fix the order of the cells that SolutionRow builds.
  BatchTable rows({"solution", "alpha", "beta", "phi", "omega", "indices", "u11", "u12", "u13",
                   "u21", "u22", "u23", "u31", "u32", "u33"});
  for (size_t i = 0; i < table.solutions.size(); ++i) {
    rows.AddRow(SolutionRow(static_cast<int>(i + 1), table.solutions[i], spots.count, *crystal));
  }
  rows.Write(out, options.Format());
  // Reaching the limit is not a failure: the solutions kept are already written and the status
  // stays 0. The note goes to standard error so that the CSV or JSON stays readable by programs.
  if (table.overflowed) err << "There are more than 1000 solutions\n";
  return 0;
}

}  // namespace backlaue
