// The orientation of one row of a solutions table (what `identify` and `index` write).
#pragma once

#include <filesystem>

#include "film/film_result.h"
#include "simulation/simulate.h"

// Tables longer than this are refused unread.
inline constexpr std::size_t kMaxSolutionFileBytes = 16u << 20;

struct SolutionRow {
  MatrixOrientation orientation;  // U, made exactly orthonormal
  int largest_index = 0;          // of the row's `indices` (the planes it matched); 0 without
};

// The row whose `rank` (or `solution`) column is `number`, with the matrix U of its u11 ... u33
// columns, which must be a rotation. An error names the file (and line) and says what is
// missing or wrong.
FilmResult<SolutionRow> ParseSolutionRow(std::string_view text, std::string_view name, int number);
FilmResult<SolutionRow> ReadSolutionRow(const std::filesystem::path& path, int number);
