// The table of the batch command "index": its columns and rows, and the orientation of a row.
#include "cli/index_table.h"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "cli/csv_text.h"
#include "core/number_form.h"
#include "crystal/crystal.h"
#include "solutions/orientation_turns.h"

namespace {
constexpr size_t kLargestTableBytes = 64u << 20;
constexpr size_t kLargestTableRows = 100000;
// A stored U is a rotation to the precision of its single-precision digits.
constexpr double kRotationTolerance = 1e-4;

const char* const kMatrixColumns[9] = {"u11", "u12", "u13", "u21", "u22", "u23", "u31", "u32", "u33"};
}  // namespace

std::vector<std::string> IndexTableColumns() {
  std::vector<std::string> columns = {"rank", "matched", "spots", "rms_deg", "equivalents",
                                      "alpha", "beta", "phi", "omega"};
  for (const char* name : kMatrixColumns) columns.emplace_back(name);
  columns.emplace_back("indices");
  return columns;
}

std::string IndicesText(const std::vector<std::optional<MillerTriple>>& indices, int16_t system) {
  std::string text;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) text += ';';
    if (!indices[i]) {
      text += '-';
      continue;
    }
    const MillerTriple& t = *indices[i];
    text += std::to_string(t[0]) + ' ' + std::to_string(t[1]) + ' ';
    if (system == kHexagonal) text += std::to_string(-(t[0] + t[1])) + ' ';
    text += std::to_string(t[2]);
  }
  return text;
}

std::vector<BatchCell> IndexTableCells(const IndexRow& row, const CrystalDefinition& crystal) {
  std::vector<BatchCell> cells{{std::to_string(row.rank)},
                               {std::to_string(row.matched)},
                               {std::to_string(row.spots)},
                               {FloatText(static_cast<float>(row.rms_degrees))},
                               {std::to_string(row.equivalents)}};
  std::optional<SolutionOrientation> turns;
  for (const auto& t : row.indices) {
    if (!t) continue;
    turns = TurnsOfOrientation(row.u, {static_cast<float>((*t)[0]), static_cast<float>((*t)[1]),
                                       static_cast<float>((*t)[2])}, crystal);
    break;
  }
  if (turns) {
    for (const float v : {turns->alpha, turns->beta, turns->phi, turns->omega}) cells.push_back({FloatText(v)});
  } else {
    for (int i = 0; i < 4; ++i) cells.push_back({""});
  }
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) cells.push_back({FloatText(static_cast<float>(row.u[i][j]))});
  }
  cells.push_back({IndicesText(row.indices, crystal.system), true});
  return cells;
}

std::optional<TableOrientation> ReadTableOrientation(const std::string& path, int rank, std::string_view option,
                                                     std::ostream& err, int& status) {
  bool too_large = false;
  const auto text = ReadBoundedFile(path, kLargestTableBytes, too_large);
  status = too_large ? 2 : 1;
  if (!text) {
    err << option << ": " << (too_large ? path + " is too large" : "cannot read " + path) << "\n";
    return std::nullopt;
  }
  status = 2;
  std::string error;
  const auto csv = ParseCsvText(*text, kLargestTableRows, error);
  if (!csv) {
    err << option << ": " << path << ": " << error << "\n";
    return std::nullopt;
  }
  int rank_column = CsvColumn(*csv, "rank");
  if (rank_column < 0) rank_column = CsvColumn(*csv, "solution");
  int matrix_columns[9];
  bool has_matrix = true;
  for (size_t k = 0; k < 9; ++k) {
    matrix_columns[k] = CsvColumn(*csv, kMatrixColumns[k]);
    has_matrix = has_matrix && matrix_columns[k] >= 0;
  }
  if (rank_column < 0 || !has_matrix) {
    err << option << ": " << path << " is no table of index or identify (rank or solution, u11 to u33)\n";
    return std::nullopt;
  }
  for (size_t r = 0; r < csv->rows.size(); ++r) {
    const auto& row = csv->rows[r];
    const auto number = ParseNumber(row[static_cast<size_t>(rank_column)]);
    if (!number || *number != rank) continue;
    const std::string where = path + " line " + std::to_string(csv->line_numbers[r]);
    TableOrientation o;
    for (size_t k = 0; k < 9; ++k) {
      const auto v = ParseNumber(row[static_cast<size_t>(matrix_columns[k])]);
      if (!v || std::fabs(*v) > 1.5) {
        err << option << ": " << where << ": " << kMatrixColumns[k] << " is not a matrix element\n";
        return std::nullopt;
      }
      o.u[k / 3][k % 3] = *v;
    }
    const Matrix3d utu = Multiply3(Transpose3(o.u), o.u);
    bool rotation = Dot3(o.u[0], Cross3(o.u[1], o.u[2])) > 0.0;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) rotation = rotation && std::fabs(utu[i][j] - (i == j ? 1.0 : 0.0)) < kRotationTolerance;
    }
    if (!rotation) {
      err << option << ": " << where << ": U is no rotation\n";
      return std::nullopt;
    }
    o.u = NearestRotation(o.u);
    // The largest index of the row tells the planes its spots were matched with.
    if (const int indices_column = CsvColumn(*csv, "indices"); indices_column >= 0) {
      std::string field = row[static_cast<size_t>(indices_column)];
      for (char& c : field) c = c == ';' ? ' ' : c;
      std::istringstream in(field);
      for (std::string item; in >> item;) {
        const auto v = ParseNumber(item);
        if (v && std::fabs(*v) <= 1000.0) o.largest_index = std::max(o.largest_index, static_cast<int>(std::fabs(*v)));
      }
    }
    status = 0;
    return o;
  }
  err << option << ": " << path << " has no row " << rank << "\n";
  return std::nullopt;
}
