// The orientation of one row of a solutions table (what `identify` and `index` write).
#pragma once

#include <filesystem>

#include "film/film_result.h"
#include "simulation/simulate.h"

// Tables longer than this are refused unread.
inline constexpr std::size_t kMaxSolutionFileBytes = 16u << 20;

// The row whose `solution` (or `rank`) column is `number`, as the matrix U of its u11 ... u33
// columns. An error names the file and says what is missing or wrong.
FilmResult<MatrixOrientation> ParseSolutionOrientation(std::string_view text, std::string_view name, int number);
FilmResult<MatrixOrientation> ReadSolutionOrientation(const std::filesystem::path& path, int number);
