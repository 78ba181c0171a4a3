// The rows of "index" for several grains and with simulated intensities.
#include "cli/index_grains.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "cli/batch_table.h"
#include "solutions/intensity_score.h"

namespace backlaue {

namespace {

// Turns indexed orientations into table rows and notes, for one crystal and for several grains. A
// correlation between measured and simulated intensities exists only when there is both a material
// and measured intensities; otherwise it is nullopt, which leaves the cell empty and the
// geometry's ranking alone. WriteGrainIndex reorders each grain's orientations first and then
// builds rows and relations, so both describe the final order. No state is kept between calls, but
// IndexIntensities holds a plain pointer to the material, which the caller must keep alive.
std::optional<double> CorrelationOf(const IndexedOrientation& o, const CrystalDefinition& crystal,
                                    const std::vector<LaueSpot>& spots,
                                    const IndexIntensities& intensities) {
  if (!intensities.material || !intensities.measured) return std::nullopt;
  return IntensityCorrelation(crystal, o, spots, intensities.any_direction,
                              *intensities.material->material, *intensities.material->spectrum);
}

// Three decimals: 0.98765 gives "0.988". The buffer suits correlations and direction components;
// snprintf would cut a longer text, not overrun it.
std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A JSON array as BatchTable writes it, without its last line break.
std::string JsonOf(const BatchTable& table) {
  std::ostringstream text;
  table.Write(text, "json");
  std::string s = text.str();
  // Only the one final line break goes, so that the caller can put a comma or a brace right after
  // the array. The test for an empty text comes first because back() needs a character.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

// Leaves the grain unset, for WriteGrainIndex to fill in. `spots` is the count after merging,
// while `measured` is the whole list, needed for the correlation.
IndexRow RowOf(const IndexedOrientation& o, int rank, int spots,
               const IndexIntensities& intensities, const CrystalDefinition& crystal,
               const std::vector<LaueSpot>& measured) {
  IndexRow row;
  row.rank = rank;
  row.matched = o.matched;
  row.spots = spots;
  row.rms_degrees = o.rms_degrees;
  row.equivalents = o.equivalents;
  row.u = o.u;
  row.indices = o.indices;
  if (intensities.material) row.intensity_r = CorrelationOf(o, crystal, measured, intensities);
  return row;
}

// The correlations are kept in step with the orientations, one for each. The returned text is
// empty when there is nothing to compare or RankByIntensities reports no change.
std::string RankIndexByIntensities(std::vector<IndexedOrientation>& orientations,
                                   const CrystalDefinition& crystal,
                                   const std::vector<LaueSpot>& spots,
                                   const IndexIntensities& intensities) {
  if (!intensities.material || !intensities.measured || orientations.size() < 2) return "";
  std::vector<std::optional<double>> r;
  r.reserve(orientations.size());
  for (const IndexedOrientation& o : orientations)
    r.push_back(CorrelationOf(o, crystal, spots, intensities));
  // Copied before the ranking, which reorders r along with the orientations; afterwards r.front()
  // belongs to the new first one.
  const std::optional<double> geometry_first = r.front();
  if (!RankByIntensities(orientations, r)) return "";
  // The new first orientation must have a correlation, as it is dereferenced untested. The one it
  // displaced may have none and is then given as "none".
  return "; the intensities decided: intensity_r " + Fixed(*r.front()) + " against " +
         (geometry_first ? Fixed(*geometry_first) : std::string("none")) +
         " of the orientation the geometry put first";
}

std::string MergedNote(int merged) {
  return "index: " + std::to_string(merged) + (merged == 1 ? " spot lies" : " spots lie") +
         " within the angular tolerance of a stronger spot and " + (merged == 1 ? "was" : "were") +
         " merged into it";
}

// Writes the table to out and all remarks to err, and returns 0 when the first grain has an
// orientation, else 1.
int WriteGrainIndex(const CrystalDefinition& crystal, const SpotsFile& file,
                    const ManySpotSettings& settings, const GrainSettings& grains,
                    const IndexIntensities& intensities, std::string_view format, std::ostream& out,
                    std::ostream& err) {
  const std::vector<LaueSpot>& spots = file.spots;
  GrainIndex index = IndexGrains(crystal, spots, settings, grains);
  std::vector<std::string> decided(index.grains.size());
  for (size_t g = 0; g < index.grains.size(); ++g) {
    // Each grain is ranked on its own; `decided` keeps its text under the same number for the
    // notes at the end.
    decided[g] = RankIndexByIntensities(index.grains[g].rows, crystal, spots, intensities);
    // Within 2 % of the same spots the two fit equally well, whichever indexes a few more.
    if (!decided[g].empty())
      index.grains[g].found.uniqueness = std::min(index.grains[g].found.uniqueness, 0);
  }
  BatchTable table(IndexTableColumns(true, intensities.material != nullptr));
  for (size_t g = 0; g < index.grains.size(); ++g) {
    const auto& rows = index.grains[g].rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      IndexRow row =
          RowOf(rows[r], static_cast<int>(r + 1), index.spot_count, intensities, crystal, spots);
      // Grains are counted from 1, and the ranks start again at 1 in each grain.
      row.grain = static_cast<int>(g + 1);
      table.AddRow(IndexTableCells(row, crystal));
    }
  }
  // Must follow the ranking above, so that the relations are worked out from the reordered grains.
  const std::vector<GrainRelation> relations = GrainRelations(index, crystal);
  // JSON wraps both tables in one object. Other formats hold a single table, so there the
  // relations appear only on standard error, where they are written in either case.
  if (format == "json") {
    BatchTable related({"grain", "to_grain", "angle_deg", "axis", "twin", "text"});
    for (const GrainRelation& r : relations) {
      const Misorientation& m = r.misorientation;
      std::string axis;
      for (size_t i = 0; i < 3; ++i) {
        // Whole numbers where a whole direction was found, as in "1 1 1", else three decimals
        // each, as in "0.577 0.577 0.577".
        axis += (i ? " " : "") + (m.whole_direction ? std::to_string((*m.whole_direction)[i])
                                                    : Fixed(m.direction[i]));
      }
      related.AddRow({{std::to_string(r.grain)},
                      {std::to_string(r.to_grain)},
                      {ShortestText(static_cast<float>(m.angle_degrees))},
                      {axis, true},
                      {r.twin ? TwinLawText(*r.twin, crystal) : "", true},
                      {GrainRelationText(r, crystal), true}});
    }
    out << "{\n\"orientations\": " << JsonOf(table) << ",\n\"relations\": " << JsonOf(related)
        << "\n}\n";
  } else {
    table.Write(out, format);
  }
  if (index.merged_spots > 0) err << MergedNote(index.merged_spots) << "\n";
  for (size_t g = 0; g < index.grains.size(); ++g) {
    const ManySpotIndex& found = index.grains[g].found;
    const std::string prefix = "grain " + std::to_string(g + 1) + ": ";
    err << prefix << UniquenessNote(found) << decided[g] << "\n";
    if (const std::string chance = ChanceNote(found); !chance.empty())
      err << prefix << chance << "\n";
  }
  // The list of grains is tested first, since front() needs an element.
  const bool found = !index.grains.empty() && !index.grains.front().rows.empty();
  if (found) {
    err << "index: " << GrainCountText(index) << "\n";
  }
  for (const GrainRelation& r : relations) err << GrainRelationText(r, crystal) << "\n";
  return found ? 0 : 1;
}

}  // namespace backlaue
