// The table of the batch command "index": its columns and rows, and the orientation of a row.
#include "cli/index_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "core/files.h"
#include "core/number_form.h"
#include "crystal/crystal.h"
#include "film/solution_file.h"
#include "solutions/orientation_turns.h"

namespace backlaue {

namespace {

// Lays out one index row as text cells under matching column names, and reads an orientation back
// from a written table. IndexTableColumns and IndexTableCells build the same order separately, so
// a column added to one must be added to the other at the same place. The caller's two flags must
// agree with the optional fields set in the row.
const char* const kMatrixColumns[9] = {"u11", "u12", "u13", "u21", "u22",
                                       "u23", "u31", "u32", "u33"};
}  // namespace

std::vector<std::string> IndexTableColumns(bool grains, bool intensities) {
  std::vector<std::string> columns = {"rank", "matched", "spots", "rms_deg", "equivalents"};
  if (grains) columns.insert(columns.begin(), "grain");
  if (intensities) columns.emplace_back("intensity_r");
  for (const char* name : {"alpha", "beta", "phi", "omega"}) columns.emplace_back(name);
  for (const char* name : kMatrixColumns) columns.emplace_back(name);
  columns.emplace_back("indices");
  return columns;
}

// The cells follow the fields of the row, not the flags given for the columns: 19 cells without
// the optional ones, 21 with both.
std::vector<BatchCell> IndexTableCells(const IndexRow& row, const CrystalDefinition& crystal) {
  std::vector<BatchCell> cells{{std::to_string(row.rank)},
                               {std::to_string(row.matched)},
                               {std::to_string(row.spots)},
                               {ShortestText(static_cast<float>(row.rms_degrees))},
                               {std::to_string(row.equivalents)}};
  if (row.grain) cells.insert(cells.begin(), {std::to_string(*row.grain)});
  // The outer optional says whether the column exists, the inner one whether it has a value; a
  // blank cell keeps the later columns in place.
  if (row.intensity_r) cells.push_back({*row.intensity_r ? FixedText(**row.intensity_r, 4) : ""});
  std::optional<SolutionOrientation> turns;
  // Only the first indexed spot is tried. If it gives no turns, or no spot is indexed, four blank
  // cells stand for the angles.
  for (const auto& t : row.indices) {
    if (!t) continue;
    turns = TurnsOfOrientation(
        row.u,
        {static_cast<float>((*t)[0]), static_cast<float>((*t)[1]), static_cast<float>((*t)[2])},
        crystal);
    break;
  }
  if (turns) {
    for (const float v : {turns->alpha, turns->beta, turns->phi, turns->omega})
      cells.push_back({ShortestText(v)});
  } else {
    for (int i = 0; i < 4; ++i) cells.push_back({""});
  }
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) cells.push_back({ShortestText(static_cast<float>(row.u[i][j]))});
  }
  cells.push_back({IndicesText(row.indices, crystal.system), true});
  return cells;
}

Result<TableOrientation> ReadTableOrientation(const std::string& path, int rank,
                                              std::string_view option) {
  const auto text = ReadBoundedFile(path, kMaxSolutionFileBytes);
  if (!text) return Error{ErrorKind::kCannotRead, std::string(option) + ": " + text.error};
  const auto row = ParseSolutionRow(*text, path, rank);
  if (!row) return Error{ErrorKind::kBadInput, std::string(option) + ": " + row.error};
  TableOrientation o;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) o.u[i][j] = row->orientation.u[i][j];
  }
  // Carried along from the parsed row, since U alone does not tell which indices were in use.
  o.largest_index = row->largest_index;
  return o;
}

}  // namespace backlaue
