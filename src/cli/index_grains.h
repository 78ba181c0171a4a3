// The rows of "index" for several grains and with simulated intensities.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/index_table.h"
#include "cli/material_argument.h"
#include "cli/spots_file.h"
#include "identify/many_spot_index.h"
#include "solutions/grains.h"

namespace backlaue {

struct IndexIntensities {
  const MaterialArgument* material = nullptr;  // none: no intensity_r column
  bool measured = false;                       // the spots file has intensities
  bool any_direction = false;                  // the camera is not a back film
};

// The table row of an orientation, with its intensity_r when there is a material.
IndexRow RowOf(const IndexedOrientation& o, int rank, int spots,
               const IndexIntensities& intensities, const CrystalDefinition& crystal,
               const std::vector<LaueSpot>& measured);

// Ranks orientations tied with the best by their intensities (RankByIntensities); the text to
// add to the uniqueness line when the intensities decided, else empty.
std::string RankIndexByIntensities(std::vector<IndexedOrientation>& orientations,
                                   const CrystalDefinition& crystal,
                                   const std::vector<LaueSpot>& spots,
                                   const IndexIntensities& intensities);

// "index: N spots lie within the angular tolerance of a stronger spot and were merged into it".
std::string MergedNote(int merged);

// Indexes the grains and writes their table, notes and relations; the status of the command.
int WriteGrainIndex(const CrystalDefinition& crystal, const SpotsFile& file,
                    const ManySpotSettings& settings, const GrainSettings& grains,
                    const IndexIntensities& intensities, std::string_view format, std::ostream& out,
                    std::ostream& err);

}  // namespace backlaue
