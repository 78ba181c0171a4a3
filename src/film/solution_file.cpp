// The orientation of one row of a solutions table (what `identify` and `index` write).
#include "film/solution_file.h"

#include <array>
#include <cmath>
#include <string>

#include "film/csv_table.h"
#include "film/film_files.h"
#include "film/film_numbers.h"

FilmResult<MatrixOrientation> ParseSolutionOrientation(std::string_view text, std::string_view name, int number) {
  const std::string quoted = "\"" + std::string(name) + "\"";
  auto table = ParseCsvTable(text, name, 1000000);
  if (!table) return FilmResult<MatrixOrientation>::Fail(table.error);
  int key = table->Column("solution");
  if (key < 0) key = table->Column("rank");
  if (key < 0) return FilmResult<MatrixOrientation>::Fail(quoted + " has neither a solution nor a rank column");
  static const std::array<const char*, 9> kCells{"u11", "u12", "u13", "u21", "u22", "u23", "u31", "u32", "u33"};
  std::array<int, 9> columns{};
  for (size_t i = 0; i < kCells.size(); ++i) {
    columns[i] = table->Column(kCells[i]);
    if (columns[i] < 0) {
      return FilmResult<MatrixOrientation>::Fail(quoted + " has no column " + kCells[i] + " of the matrix U");
    }
  }
  for (size_t r = 0; r < table->rows.size(); ++r) {
    const auto& row = table->rows[r];
    const auto value = ParseFilmNumber(row[static_cast<size_t>(key)]);
    if (!value || *value != number) continue;
    MatrixOrientation m;
    for (size_t i = 0; i < kCells.size(); ++i) {
      const auto u = ParseFilmNumber(row[static_cast<size_t>(columns[i])]);
      if (!u || std::fabs(*u) > 2.0) {
        return FilmResult<MatrixOrientation>::Fail(quoted + " line " + std::to_string(table->line_numbers[r]) +
                                                   ": " + kCells[i] + " is not a matrix element");
      }
      m.u[i / 3][i % 3] = *u;
    }
    // U turns the crystal frame into the laboratory frame: its columns are orthonormal.
    for (size_t a = 0; a < 3; ++a) {
      for (size_t b = 0; b < 3; ++b) {
        double dot = 0.0;
        for (size_t i = 0; i < 3; ++i) dot += m.u[i][a] * m.u[i][b];
        if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > 1e-3) {
          return FilmResult<MatrixOrientation>::Fail(quoted + " line " + std::to_string(table->line_numbers[r]) +
                                                     ": U is not a rotation");
        }
      }
    }
    return FilmResult<MatrixOrientation>::Ok(m);
  }
  return FilmResult<MatrixOrientation>::Fail(quoted + " has no row " + std::to_string(number));
}

FilmResult<MatrixOrientation> ReadSolutionOrientation(const std::filesystem::path& path, int number) {
  const auto text = ReadBoundedFilmFile(path, kMaxSolutionFileBytes);
  if (!text) return FilmResult<MatrixOrientation>::Fail(text.error);
  return ParseSolutionOrientation(*text, path.string(), number);
}
