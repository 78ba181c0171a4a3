// The groups of options that several batch commands read alike.
#include "cli/option_groups.h"

#include <utility>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/commands.h"
#include "cli/option_rows.h"

namespace backlaue {

// Turns the parsed arguments of a batch command into typed settings. Each reader hands back either
// its value or the first refusal it meets, and an option that is not given leaves a default or an
// empty optional instead of failing. Most numbers are read against the command's own table, so the
// same option can have another range in another command. No state is kept between the readers, so
// a command may call those it needs in the order in which it wants refusals to appear.
Result<CrystalDefinition> CrystalOf(const CommandArguments& arguments) {
  return ParseCrystalArgument(arguments.Text("--crystal"));
}

Result<MatchingOptions> ReadMatchingOptions(const CommandTable& table,
                                            const CommandArguments& arguments) {
  auto crystal = CrystalOf(arguments);
  if (!crystal) return crystal.failure();
  // The three limits start empty, and an empty one tells the caller that the option was not given,
  // which differs from any number typed.
  MatchingOptions matching{*crystal, {}, {}, {}};
  if (arguments.Has("--max-index")) {
    const auto n = WholeOption(table, arguments, "--max-index");
    if (!n) return n.failure();
    matching.max_index = *n;
  }
  // Each name is paired with a pointer to its field, so both tolerances take one path; a bad
  // angular tolerance is refused before the index tolerance is looked at.
  for (auto [name, target] : {std::pair{"--angular-tolerance", &matching.angular_tolerance},
                              std::pair{"--index-tolerance", &matching.index_tolerance}}) {
    if (!arguments.Has(name)) continue;
    const auto value = NumberOption(table, arguments, name);
    if (!value) return value.failure();
    *target = *value;
  }
  return matching;
}

Status ReadSpotSearchOptions(const CommandTable& table, const CommandArguments& arguments,
                             SpotSearchSettings& settings) {
  if (Status read = ReadOptional(table, arguments, "--threshold", settings.threshold); !read)
    return read;
  if (Status read = ReadOptional(table, arguments, "--min-separation", settings.min_separation);
      !read)
    return read;
  return ReadOptional(table, arguments, "--max-spots", settings.max_spots);
}

Result<std::optional<GrainSettings>> ReadGrainOptions(const CommandTable& table,
                                                      const CommandArguments& arguments) {
  std::optional<GrainSettings> grains;
  if (arguments.Has("--grains")) {
    const auto k = WholeOption(table, arguments, "--grains");
    if (!k) return k.failure();
    // The second value comes from a default GrainSettings, so "--grains 3" alone gives 3 grains
    // with the struct's own minimum of spots.
    grains = GrainSettings{*k, GrainSettings{}.min_grain_spots};
  }
  if (arguments.Has("--min-grain-spots")) {
    const auto m = WholeOption(table, arguments, "--min-grain-spots");
    if (!m) return m.failure();
    // The number is read before this test, so a malformed one is refused as such even when
    // --grains is missing too.
    if (!grains) return Error{ErrorKind::kBadInput, "--min-grain-spots needs --grains K"};
    grains->min_grain_spots = *m;
  }
  return grains;
}

Result<std::optional<MaterialArgument>> ReadMaterialOption(const CommandArguments& arguments,
                                                           const DataPaths& paths) {
  // Not given is a success holding an empty optional; a failure is kept for a material that was
  // named but could not be loaded.
  if (!arguments.Has("--material")) return std::optional<MaterialArgument>();
  auto loaded = LoadMaterialArgument(arguments.Text("--material"), paths);
  if (!loaded) return loaded.failure();
  return std::optional<MaterialArgument>(std::move(*loaded));
}

Result<int> ThreadsOf(const CommandArguments& arguments) {
  if (!arguments.Has("--threads")) return 0;
  // A thread count is a plain whole number: "4", not "4.0" or "4e0".
  const auto threads = ParseThreadCount(arguments.Text("--threads"));
  // The wording comes from ThreadsRow itself, since this reader has no table to take the row from.
  if (!threads) return Error{ErrorKind::kBadInput, RefusalText(ThreadsRow())};
  return *threads;
}

}  // namespace backlaue
