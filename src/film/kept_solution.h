// The orientation, and its refinement, that the film view keeps beside an image
// (IMAGE.solution.csv): a one-row table of the index table's form, so that overlay --solution and
// refine --solution take it too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "crystal/crystal.h"
#include "identify/index_spot.h"
#include "identify/orientation_matrix.h"

namespace backlaue {

// IMAGE.solution.csv for IMAGE.
std::filesystem::path FilmSolutionPath(const std::filesystem::path& image);

struct KeptParameter {
  std::string name;  // as refine names its rows: distance_cm, ...
  double value = 0.0;
  std::optional<double> sigma;  // none when the spots did not determine it
};

struct KeptSolution {
  CrystalDefinition crystal;  // whose orientation it is
  math::Mat3d u{};
  int matched = 0;  // spots indexed by u, of `spots`
  int spots = 0;
  double rms_degrees = 0.0;
  std::vector<std::optional<MillerTriple>> indices;  // for each spot of the spots table
  bool refined = false;                              // the values below hold
  double rms_cm = 0.0;
  int outliers = 0;
  std::vector<KeptParameter> parameters;  // the refined ones
};

// The header and the row (rank 1): rank, matched, spots, rms_deg, u11 ... u33, indices, then
// crystal, refined, rms_cm, outliers and a value and a sigma column for each refined parameter.
std::string KeptSolutionText(const KeptSolution& solution);
Status WriteKeptSolution(const std::filesystem::path& path, const KeptSolution& solution);

// The crystal, U and whether it was refined, of a table that KeptSolutionText wrote; the other
// fields are left empty. An error names the file and what is wrong.
Result<KeptSolution> ReadKeptSolution(const std::filesystem::path& path);

}  // namespace backlaue
