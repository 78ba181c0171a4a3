// The batch command "index": the distinct orientations that index a list of many spots.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/option_rows.h"
#include "crystal/index_code.h"
#include "cli/index_table.h"
#include "cli/spots_file.h"
#include "identify/many_spot_index.h"

namespace {

constexpr std::string_view kSummary =
    "Finds the orientation of a crystal from many spots. The strongest spots (by the intensity\n"
    "column, else in file order) are taken two at a time as fundamental spots of the pair search,\n"
    "its confirming spots chosen among the others; every orientation found is scored against all\n"
    "spots: a spot is indexed when its plane normal lies within the angular tolerance of a plane\n"
    "with indices up to N that the lattice reflects. Orientations that differ by a rotation of the\n"
    "lattice's Laue group are one orientation (equivalents: how many were merged).\n";
constexpr std::string_view kDetails =
    "Rows: rank,matched,spots,rms_deg,equivalents,alpha,beta,phi,omega,u11,...,u33,indices,\n"
    "ranked by matched spots, then by the RMS angle of the matched spots after the best rotation.\n"
    "alpha, beta, phi (degrees) and omega (radians) are the turns of a solution whose spot-1 plane\n"
    "is the first indexed plane of the row (for angles --axis, h k l without the i of h k i l);\n"
    "U carries a crystal Cartesian vector into the laboratory. indices holds, for each row of the\n"
    "spots file, h k l (h k i l on hexagonal axes) or - when the spot is not indexed. Of the\n"
    "equivalent orientations the one shown is always the same, the one whose beam axis falls\n"
    "nearest to the crystal direction of the plane 3 2 1: spots near the centre of the film then\n"
    "carry positive indices where the symmetry allows (1 1 1, not -1 -1 -1).\n"
    "\n"
    "Spots closer to a stronger spot (or, without intensities, to an earlier one) than the\n"
    "angular tolerance are merged into it: they count once in matched and spots, and take the\n"
    "plane nearest to them (a spot listed twice, that of the other); standard error says how many.\n"
    "\n"
    "Standard error gives the uniqueness: how many more spots the best orientation indexes than\n"
    "the best orientation not equivalent to it, and the angle between them; and how many spots\n"
    "chance alone would index under it (the spots turned a few degrees off it and matched again).\n"
    "When the best indexes no more spots than chance would, by far, no orientation is given and\n"
    "the status is 1, as it is when none is found.\n";
constexpr int kLargestMaxIndex = kLargestCodedIndex;
constexpr int kLargestTop = 100;

}  // namespace

const CommandTable& IndexCommandTable() {
  static const CommandTable table{
      .name = "index",
      .options = {CrystalRow(),
                  {.name = "--max-index",
                   .value = "N",
                   .required = true,
                   .numbers = 1,
                   .range = {1, kLargestMaxIndex, true},
                   .refusal = "--max-index is a whole number {range}",
                   .help = "the largest index of the planes a spot is matched with"},
                  {.name = "--angular-tolerance",
                   .value = "DEG",
                   .required = true,
                   .numbers = 1,
                   .range = {0.0, 10.0, false, true},
                   .refusal = "--angular-tolerance is a number of degrees {range}",
                   .help = "the largest angle of a spot's plane normal to its plane"},
                  {.name = "--index-tolerance",
                   .value = "T",
                   .required = true,
                   .numbers = 1,
                   .range = {0.0, 0.5, false, true},
                   .refusal = "--index-tolerance is a number {range}",
                   .help = "the largest distance of the pair search's indices from whole numbers",
                   .new_line = true},
                  [] {
                    OptionRow row = SpotsFileRow();
                    row.required = true;
                    return row;
                  }(),
                  {.name = "--top",
                   .value = "K",
                   .numbers = 1,
                   .range = {1, kLargestTop, true},
                   .refusal = "--top is a whole number {range}",
                   .help = "the best K distinct orientations (default 5)"},
                  ThreadsRow(),
                  OnNewLine(PlacementRow()),
                  CalibrationRow(),
                  FormatRow()},
      .summary = std::string(kSummary),
      .details = std::string(kDetails),
  };
  return table;
}

int RunIndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandTable& command = IndexCommandTable();
  const auto fail = [&](std::string_view message, int status = 2) { return CommandError(command, err, message, status); };
  const auto refuse = [&](std::string_view name) { return fail(RefusalText(RowOf(command, name))); };
  int status = 0;
  const auto options = ParseCommandArguments(command, args, out, err, status);
  if (!options) return status;
  const auto whole = [&](std::string_view name) { return WholeOf(RowOf(command, name), options->Text(name)); };
  const auto number = [&](std::string_view name) { return NumberOf(RowOf(command, name), options->Text(name)); };

  std::string error;
  auto crystal = ParseCrystalArgument(options->Text("--crystal"), error, status);
  if (!crystal) return fail(error, status);
  ManySpotSettings settings;
  const auto n = whole("--max-index");
  if (!n) return refuse("--max-index");
  settings.max_index = *n;
  const auto angular = number("--angular-tolerance");
  if (!angular) return refuse("--angular-tolerance");
  settings.angular_tolerance = *angular;
  const auto index_tolerance = number("--index-tolerance");
  if (!index_tolerance) return refuse("--index-tolerance");
  settings.index_tolerance = *index_tolerance;
  if (options->Has("--top")) {
    const auto top = whole("--top");
    if (!top) return refuse("--top");
    settings.top = *top;
  }
  const auto threads = ThreadsOf(*options);
  if (!threads) return refuse("--threads");
  settings.threads = *threads;
  const auto file = ReadSpotsArgument(options->options, *crystal, command.name, UsageText(command), err, status);
  if (!file) return status;
  settings.by_intensity = file->has_intensity;

  const ManySpotIndex index = IndexManySpots(*crystal, file->spots, settings);
  BatchTable table(IndexTableColumns());
  for (size_t r = 0; r < index.orientations.size(); ++r) {
    const IndexedOrientation& o = index.orientations[r];
    IndexRow row;
    row.rank = static_cast<int>(r + 1);
    row.matched = o.matched;
    row.spots = index.spot_count;
    row.rms_degrees = o.rms_degrees;
    row.equivalents = o.equivalents;
    row.u = o.u;
    row.indices = o.indices;
    table.AddRow(IndexTableCells(row, *crystal));
  }
  table.Write(out, options->Format());
  if (index.merged_spots > 0) {
    err << "index: " << index.merged_spots << (index.merged_spots == 1 ? " spot lies" : " spots lie")
        << " within the angular tolerance of a stronger spot and " << (index.merged_spots == 1 ? "was" : "were")
        << " merged into it\n";
  }
  err << UniquenessNote(index) << "\n";
  if (const std::string chance = ChanceNote(index); !chance.empty()) err << chance << "\n";
  return index.orientations.empty() ? 1 : 0;
}
