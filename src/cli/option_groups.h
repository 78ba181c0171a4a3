// The groups of options that several batch commands read alike: the crystal with the matching of
// spots with planes, the spot search, the grains, the material and the threads. Each is read by
// its command's table, so that a refusal gives that table's range.
#pragma once

#include <optional>
#include <string>

#include "cli/command_table.h"
#include "cli/material_argument.h"
#include "core/data_paths.h"
#include "core/result.h"
#include "crystal/crystal.h"
#include "image/spot_search.h"
#include "solutions/grains.h"

namespace backlaue {

// --crystal.
Result<CrystalDefinition> CrystalOf(const CommandArguments& arguments);

// --crystal, then --max-index, --angular-tolerance and --index-tolerance (each when the table
// has it and it is given), in that order.
struct MatchingOptions {
  CrystalDefinition crystal;
  std::optional<int> max_index;
  std::optional<double> angular_tolerance;
  std::optional<double> index_tolerance;
};
Result<MatchingOptions> ReadMatchingOptions(const CommandTable& table,
                                            const CommandArguments& arguments);

// --threshold, --min-separation and --max-spots over the search's defaults.
Status ReadSpotSearchOptions(const CommandTable& table, const CommandArguments& arguments,
                             SpotSearchSettings& settings);

// --grains K with --min-grain-spots N; nullopt without --grains.
Result<std::optional<GrainSettings>> ReadGrainOptions(const CommandTable& table,
                                                      const CommandArguments& arguments);

// --material, read through `paths`; nullopt when it is not given.
Result<std::optional<MaterialArgument>> ReadMaterialOption(const CommandArguments& arguments,
                                                           const DataPaths& paths);

// --threads, 0 (one on every core) when it is not given; the refusal of ThreadsRow.
Result<int> ThreadsOf(const CommandArguments& arguments);

}  // namespace backlaue
