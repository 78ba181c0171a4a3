// The orientation of one row of a solutions table (what `identify` and `index` write).
#include "film/solution_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "identify/orientation_matrix.h"
#include "image/csv_table.h"

namespace backlaue {

namespace {
// The matrix elements of a table are written to the shortest float form: U is a rotation to
// this much.
constexpr double kRotationTolerance = 1e-4;
constexpr std::array<const char*, 9> kCells{"u11", "u12", "u13", "u21", "u22",
                                            "u23", "u31", "u32", "u33"};
}  // namespace

// Checks the columns first, then scans for the first row whose key equals number and returns from
// there. Later rows are not looked at, so a bad matrix in another row does no harm.
Result<SolutionRow> ParseSolutionRow(std::string_view text, std::string_view name, int number) {
  const std::string quoted = QuotedText(name);
  auto table = ParseCsvTable(text, name, 1000000);
  if (!table) return table.failure();
  // "rank" wins when a table has both columns.
  int key = table->Column("rank");
  if (key < 0) key = table->Column("solution");
  if (key < 0)
    return Error{ErrorKind::kDamaged,
                 quoted + " is no table of index or identify: it has no rank or solution column"};
  std::array<int, 9> columns{};
  for (size_t i = 0; i < kCells.size(); ++i) {
    columns[i] = table->Column(kCells[i]);
    if (columns[i] < 0)
      return Error{ErrorKind::kDamaged,
                   quoted + " has no column " + kCells[i] + " of the matrix U"};
  }
  const int indices_column = table->Column("indices");
  for (size_t r = 0; r < table->RowCount(); ++r) {
    const auto cell = [&](int column) { return table->Cell(r, static_cast<size_t>(column)); };
    const auto value = ParseFiniteNumber(cell(key));
    // A key that is not a finite number passes its row over instead of failing the whole table.
    if (!value || *value != number) continue;
    const std::string where = quoted + " line " + std::to_string(table->line_numbers[r]);
    math::Mat3d u{};
    for (size_t i = 0; i < kCells.size(); ++i) {
      const auto element = ParseFiniteNumber(cell(columns[i]));
      // Elements of a rotation lie within -1 and 1. This loose bound catches a gross error early,
      // while the column at fault can still be named; the orthonormality test below is the strict
      // one.
      if (!element || std::fabs(*element) > 1.5)
        return Error{ErrorKind::kDamaged, where + ": " + kCells[i] + " is not a matrix element"};
      // Row by row: i = 5, the cell u23, goes to u[1][2].
      u[i / 3][i % 3] = *element;
    }
    // A rotation: orthonormal columns and no mirror.
    const math::Mat3d utu = math::Transpose(u) * u;
    // The triple product of the rows is the determinant. A mirror also passes the test of U^T U
    // below, but its determinant is -1, so the sign has to be tested separately.
    bool rotation = math::Dot(u[0], math::Cross(u[1], u[2])) > 0.0;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j)
        rotation = rotation && std::fabs(utu[i][j] - (i == j ? 1.0 : 0.0)) < kRotationTolerance;
    }
    if (!rotation) return Error{ErrorKind::kDamaged, where + ": U is not a rotation"};
    SolutionRow solution;
    // The table's rounding leaves U orthonormal only to the tolerance; the orientation handed on
    // is the nearest true rotation.
    const math::Mat3d exact = NearestRotation(u);
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) solution.orientation.u[i][j] = exact[i][j];
    }
    // The largest index of the row tells the planes its spots were matched with.
    if (indices_column >= 0) {
      std::string field(cell(indices_column));
      // With the separators made spaces, "1 1 -1;-;2 0 0" splits into single items. The "-" of an
      // unindexed spot is no number and is skipped, and the largest index comes out as 2.
      std::replace(field.begin(), field.end(), ';', ' ');
      std::istringstream in(field);
      for (std::string item; in >> item;) {
        const auto index = ParseFiniteNumber(item);
        // The bound keeps the cast to int in range; a larger value is ignored, not reported.
        if (index && std::fabs(*index) <= 1000.0) {
          solution.largest_index =
              std::max(solution.largest_index, static_cast<int>(std::fabs(*index)));
        }
      }
    }
    return Result<SolutionRow>::Ok(solution);
  }
  return Error{ErrorKind::kDamaged, quoted + " has no row " + std::to_string(number)};
}

Result<SolutionRow> ReadSolutionRow(const std::filesystem::path& path, int number) {
  const auto text = ReadBoundedFile(path, kMaxSolutionFileBytes);
  if (!text) return text.failure();
  return ParseSolutionRow(*text, path.string(), number);
}

std::string IndicesText(const std::vector<std::optional<MillerTriple>>& indices,
                        CrystalSystem system) {
  std::string text;
  for (size_t i = 0; i < indices.size(); ++i) {
    // An unindexed spot still takes its place between separators, so the position of an entry is
    // the position of its spot.
    if (i > 0) text += ';';
    if (!indices[i]) {
      text += '-';
      continue;
    }
    const MillerTriple& t = *indices[i];
    text += std::to_string(t[0]) + ' ' + std::to_string(t[1]) + ' ';
    // The third hexagonal index follows from the first two: 1 2 0 is written "1 2 -3 0".
    if (system == CrystalSystem::kHexagonal) text += std::to_string(-(t[0] + t[1])) + ' ';
    text += std::to_string(t[2]);
  }
  return text;
}

}  // namespace backlaue
