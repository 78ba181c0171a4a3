// The batch command "index": the distinct orientations that index a list of many spots.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/index_grains.h"
#include "cli/index_table.h"
#include "cli/material_argument.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "cli/spots_file.h"
#include "crystal/index_code.h"
#include "identify/many_spot_index.h"

namespace backlaue {

namespace {

// Indexes a list of many spots from the command line and writes the orientations as a table, with
// the remarks about them on standard error. The options and the spots file are read first; then
// either WriteGrainIndex takes over for --grains, or the spots are indexed as one crystal. On that
// second path the order of steps matters: the geometry ranks the orientations, the intensities may
// reorder them, and only then is the list cut to what --top asks for. The two long texts are the
// help that the command table carries.
constexpr std::string_view kSummary =
    "Finds the orientation of a crystal from many spots. The strongest spots (by the intensity\n"
    "column, else in file order) are taken two at a time as fundamental spots of the pair search,\n"
    "its confirming spots chosen among the others; every orientation found is scored against all\n"
    "spots: a spot is indexed when its plane normal lies within the angular tolerance of a plane\n"
    "with indices up to N that the lattice reflects. Orientations that differ by a rotation of "
    "the\n"
    "lattice's Laue group are one orientation (equivalents: how many were merged).\n";
// The limits quoted here (2 %, 0.5 degrees, Sigma 3 to 49, indices up to 3) and the column names
// are plain text, not built from constants. A change of those rules elsewhere must be made here by
// hand.
constexpr std::string_view kDetails =
    "Rows: rank,matched,spots,rms_deg,equivalents,alpha,beta,phi,omega,u11,...,u33,indices,\n"
    "ranked by matched spots, then by the RMS angle of the matched spots after the best rotation.\n"
    "alpha, beta, phi (degrees) and omega (radians) are the turns of a solution whose spot-1 "
    "plane\n"
    "is the first indexed plane of the row (for angles --axis, h k l without the i of h k i l);\n"
    "U carries a crystal Cartesian vector into the laboratory. indices holds, for each row of the\n"
    "spots file, h k l (h k i l on hexagonal axes) or - when the spot is not indexed. Of the\n"
    "equivalent orientations the one shown is always the same, the one whose beam axis falls\n"
    "nearest to the crystal direction of the plane 3 2 1: spots near the centre of the film then\n"
    "carry positive indices where the symmetry allows (1 1 1, not -1 -1 -1).\n"
    "\n"
    "Spots closer to a stronger spot (or, without intensities, to an earlier one) than the\n"
    "angular tolerance are merged into it: they count once in matched and spots, and take the\n"
    "plane nearest to them (a spot listed twice, that of the other); standard error says how "
    "many.\n"
    "\n"
    "Standard error gives the uniqueness: how many more spots the best orientation indexes than\n"
    "the best orientation not equivalent to it, and the angle between them; and how many spots\n"
    "chance alone would index under it (the spots turned a few degrees off it and matched again).\n"
    "When the best indexes no more spots than chance would, by far, no orientation is given and\n"
    "the status is 1, as it is when none is found.\n"
    "\n"
    "With --grains, each spot goes to the grain whose best orientation it fits most closely; the\n"
    "indices of a grain's rows give - for the spots of other grains, and standard error says how\n"
    "many spots two grains explain within the tolerance (shared). For each pair of grains it\n"
    "gives \"grain J to grain I: ANGLE degrees about [u v w]\": the smallest misorientation under\n"
    "the Laue group, its axis in grain I's crystal axes as the smallest whole numbers within 0.5\n"
    "degrees (else real), and (twin: ...) for a twin law within 0.5 degrees: a coincidence\n"
    "rotation of a cubic lattice (Sigma 3 to 49) or a half turn about a direction or plane\n"
    "normal of indices up to 3. The JSON form is then an object of orientations and relations.\n"
    "\n"
    "intensity_r is the rank correlation (Spearman) between the spots file's intensities and the\n"
    "simulated intensities of the planes of the matched spots. Orientations not equivalent that\n"
    "index within 2 % of the same spots rank by it, and the uniqueness line says when the\n"
    "intensities decided.\n";
// The upper end of the range of --top, which starts at 1: 100 is taken, 101 is refused.
constexpr int kLargestTop = 100;

}  // namespace

// Built once, on the first call, with its own copies of the two help texts. Since --spots-file is
// marked as required, the run has no branch for spots typed as options.
const CommandTable& IndexCommandTable() {
  static const CommandTable table{
      .name = "index",
      .options =
          {CrystalRow(),
           MatchMaxIndexRow("the largest index of the planes a spot is matched with", true),
           AngularToleranceRow("the largest angle of a spot's plane normal to its plane", true),
           OnNewLine(IndexToleranceRow(
               "the largest distance of the pair search's indices from whole numbers", true)),
           Required(SpotsFileRow()),
           WholeRow("--top", "K", {1, kLargestTop},
                    "the best K distinct orientations (default 5; of each grain)"),
           OnNewLine(
               GrainsRow("up to K grains: the spots the best orientation leaves are indexed\n"
                         "again while at least --min-grain-spots N are left; the table gains\n"
                         "a first column grain, each grain its own ranks")),
           MinGrainSpotsRow(),
           WithHelp(MaterialRow(), "simulates the intensities: a column intensity_r (see below)"),
           OnNewLine(ThreadsRow()), OnNewLine(PlacementRow()), CalibrationRow(), FormatRow()},
      .summary = std::string(kSummary),
      .details = std::string(kDetails),
  };
  return table;
}

// Runs with the working directory and the data directory that ChooseDataDirectory picks when none
// is named. The overload below lets a caller give both directories instead.
int RunIndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunIndexCommand(args, DataPaths{".", ChooseDataDirectory("")}, out, err);
}

// All options are read before the spots file, so a wrong value is reported without touching it.
// The paths serve only to find the material.
int RunIndexCommand(const std::vector<std::string>& args, const DataPaths& paths, std::ostream& out,
                    std::ostream& err) {
  const CommandContext command(IndexCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const CommandArguments& options = command.arguments();

  auto matching = ReadMatchingOptions(command.table(), options);
  if (!matching) return command.Fail(matching.failure());
  CrystalDefinition* crystal = &matching->crystal;
  ManySpotSettings settings;
  settings.max_index = *matching->max_index;
  settings.angular_tolerance = *matching->angular_tolerance;
  settings.index_tolerance = *matching->index_tolerance;
  if (const Status top = ReadOptional(command.table(), options, "--top", settings.top); !top)
    return command.Fail(top.failure());
  const auto threads = ThreadsOf(options);
  if (!threads) return command.Fail(threads.failure());
  settings.threads = *threads;
  const auto grains = ReadGrainOptions(command.table(), options);
  if (!grains) return command.Fail(grains.failure());
  const auto material = ReadMaterialOption(options, paths);
  if (!material) return command.Fail(material.failure());
  const auto camera = ParseCameraArguments(options.options);
  if (!camera) return command.Fail(camera.failure());
  // The camera must be parsed before this. The crystal is handed over before any indexing, so the
  // search uses it as this call leaves it.
  const auto file = ReadSpotsArgument(options.options, *camera, *crystal, "index", err);
  if (!file) return command.FailAlone(file.failure());
  settings.by_intensity = file->has_intensity;
  // Only a notice, not an error: the column intensity_r still appears, because a material is
  // given, but CorrelationOf returns nullopt for every row.
  if (*material && !file->has_intensity) {
    err << "index: the spots file has no intensities, so intensity_r is left empty\n";
  }
  // Holds a pointer to the material inside the local `material`, which must outlive it, or null
  // without --material. The last member is true only for a detector known to stand elsewhere than
  // at the back; a spots file without a detector counts as back.
  const IndexIntensities intensities{
      *material ? &**material : nullptr, file->has_intensity,
      file->detector && file->detector->placement != DetectorPlacement::kBack};
  // The grain path writes its own table and notes and gives the status, so nothing below runs for
  // it.
  if (*grains)
    return WriteGrainIndex(*crystal, *file, settings, **grains, intensities, options.Format(), out,
                           err);

  // Orientations tied with the best need their runner-ups to be told apart by intensities.
  const int shown = settings.top;
  // With --top 1 and a material, five orientations are asked for, so that a runner-up tied with
  // the first can still overtake it; `shown` keeps the 1 for the cut below. A --top above 5 is
  // left as it is.
  if (intensities.material) settings.top = std::max(settings.top, 5);
  ManySpotIndex index = IndexManySpots(*crystal, file->spots, settings);
  // Reorders the orientations in place and returns a text only when the intensities changed which
  // comes first. When they did, the uniqueness is capped at 0: a lead of 3 spots becomes 0, and a
  // negative value stays.
  const std::string decided =
      RankIndexByIntensities(index.orientations, *crystal, file->spots, intensities);
  // Within 2 % of the same spots the two fit equally well, whichever indexes a few more.
  if (!decided.empty()) index.uniqueness = std::min(index.uniqueness, 0);
  // The cut has to wait until the ranking by intensities is done, or a better runner-up would be
  // lost before it was compared.
  if (static_cast<int>(index.orientations.size()) > shown)
    index.orientations.resize(static_cast<size_t>(shown));
  // The column intensity_r depends on the material alone, not on whether the file has intensities,
  // so header and cells must both follow that rule.
  BatchTable table(IndexTableColumns(false, intensities.material != nullptr));
  for (size_t r = 0; r < index.orientations.size(); ++r) {
    const IndexedOrientation& o = index.orientations[r];
    // Ranks are counted from 1 in the final order. The number of spots comes from the index, not
    // from the size of the file's list, because merged spots count once.
    table.AddRow(IndexTableCells(
        RowOf(o, static_cast<int>(r + 1), index.spot_count, intensities, *crystal, file->spots),
        *crystal));
  }
  table.Write(out, options.Format());
  if (index.merged_spots > 0) err << MergedNote(index.merged_spots) << "\n";
  // `decided` is empty or begins with "; ", so it continues the uniqueness line instead of
  // starting one.
  err << UniquenessNote(index) << decided << "\n";
  if (const std::string chance = ChanceNote(index); !chance.empty()) err << chance << "\n";
  // Without an orientation the table has no rows, yet it and the notes are still written; only the
  // status 1 tells a script that nothing was found.
  return index.orientations.empty() ? 1 : 0;
}

}  // namespace backlaue
