// The orientation of one row of a solutions table (what `identify` and `index` write).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "identify/index_spot.h"
#include "simulation/simulate.h"

namespace backlaue {

// Tables longer than this are refused unread.
inline constexpr std::size_t kMaxSolutionFileBytes = 16u << 20;

struct SolutionRow {
  MatrixOrientation orientation;  // U, made exactly orthonormal
  int largest_index = 0;          // of the row's `indices` (the planes it matched); 0 without
};

// The row whose `rank` (or `solution`) column is `number`, with the matrix U of its u11 ... u33
// columns, which must be a rotation. An error names the file (and line) and says what is
// missing or wrong.
Result<SolutionRow> ParseSolutionRow(std::string_view text, std::string_view name, int number);
Result<SolutionRow> ReadSolutionRow(const std::filesystem::path& path, int number);

// The `indices` cell of a solutions table: "h k l" (or "h k i l" on hexagonal axes) for each
// spot, "-" for a spot not indexed, joined by ";".
std::string IndicesText(const std::vector<std::optional<MillerTriple>>& indices,
                        CrystalSystem system);

}  // namespace backlaue
