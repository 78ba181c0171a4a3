// The table of the batch command "index": its columns and rows, and the orientation of a row.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_table.h"
#include "core/result.h"
#include "crystal/crystal.h"
#include "film/solution_file.h"
#include "identify/index_spot.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// rank,matched,spots,rms_deg,equivalents,alpha,beta,phi,omega,u11,...,u33,indices; with
// `grain` first for several grains and `intensity_r` after equivalents with a material.
std::vector<std::string> IndexTableColumns(bool grains = false, bool intensities = false);

struct IndexRow {
  int rank = 1;
  int matched = 0;
  int spots = 0;
  double rms_degrees = 0.0;
  int equivalents = 1;
  math::Mat3d u{};
  std::vector<std::optional<MillerTriple>> indices;  // for each spot of the file, in order
  std::optional<int> grain;                          // the grain column, when there is one
  std::optional<std::optional<double>> intensity_r;  // the column, empty without a correlation
};

// The cells of a row. alpha, beta, phi (degrees) and omega (radians) are the turns of a solution
// of "identify" whose spot-1 plane is the plane of the first indexed spot, so that "angles"
// takes them with that plane as its --axis; U as in "identify".
std::vector<BatchCell> IndexTableCells(const IndexRow& row, const CrystalDefinition& crystal);

struct TableOrientation {
  math::Mat3d u{};
  int largest_index = 0;  // of the row's indices; 0 when it has none
};

// The orientation matrix U of the row numbered `rank` (the `rank` column of an index table or
// the `solution` column of an identify table): an error of kind kCannotRead when the file cannot
// be read, kBadInput when it holds no such row or its U is no rotation, its text after
// "<option>: ".
Result<TableOrientation> ReadTableOrientation(const std::string& path, int rank,
                                              std::string_view option);

}  // namespace backlaue
