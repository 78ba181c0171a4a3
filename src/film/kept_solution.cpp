// The orientation, and its refinement, that the film view keeps beside an image.
#include "film/kept_solution.h"

#include <array>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"
#include "film/solution_file.h"
#include "image/csv_table.h"

namespace backlaue {

namespace {

// Row-major names of U's elements. Index i stands for u[i / 3][i % 3], so i = 5 is "u23", taken
// from u[1][2].
constexpr std::array<const char*, 9> kCells{"u11", "u12", "u13", "u21", "u22",
                                            "u23", "u31", "u32", "u33"};

// The last-crystal line without its line end, quoted for its commas.
std::string CrystalCell(const CrystalDefinition& crystal) {
  // A line end left inside the cell would put a line break in the middle of the one data row, so
  // any trailing ones come off before the quotes go on.
  std::string line = FormatLastCrystal(crystal);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return "\"" + line + "\"";
}

}  // namespace

std::filesystem::path FilmSolutionPath(const std::filesystem::path& image) {
  std::filesystem::path path = image;
  // Appends to the whole name instead of replacing the extension: a.tif gives a.tif.solution.csv,
  // so a.tif and a.png in one folder keep separate solutions.
  path += ".solution.csv";
  return path;
}

// Header and row grow side by side. Whatever is appended to one needs its match in the other at
// the same point, or the later columns shift.
std::string KeptSolutionText(const KeptSolution& s) {
  std::string header = "rank,matched,spots,rms_deg";
  std::string row = "1," + std::to_string(s.matched) + "," + std::to_string(s.spots) + "," +
                    ShortestText(s.rms_degrees);
  for (size_t i = 0; i < kCells.size(); ++i) {
    header += std::string(",") + kCells[i];
    row += "," + ShortestText(s.u[i / 3][i % 3]);
  }
  header += ",indices,crystal,refined,rms_cm,outliers";
  // An unrefined solution writes "no,,": the refined cell, then empty rms_cm and outliers cells
  // that keep the row as long as the header.
  row += "," + IndicesText(s.indices, s.crystal.system) + "," + CrystalCell(s.crystal) + "," +
         (s.refined ? "yes," + ShortestText(s.rms_cm) + "," + std::to_string(s.outliers) : "no,,");
  if (s.refined) {
    for (const KeptParameter& p : s.parameters) {
      header += "," + p.name + "," + p.name + "_sigma";
      row += "," + ShortestText(p.value) + "," + (p.sigma ? ShortestText(*p.sigma) : std::string());
    }
  }
  return header + "\n" + row + "\n";
}

Status WriteKeptSolution(const std::filesystem::path& path, const KeptSolution& solution) {
  return WithFileName(path, WriteFileAtomically(path, KeptSolutionText(solution)));
}

Result<KeptSolution> ReadKeptSolution(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxSolutionFileBytes);
  if (!text) return text.failure();
  // The text is parsed twice: ParseSolutionRow gives U for rank 1, and the plain table gives the
  // two columns that only the film view adds.
  const auto row = ParseSolutionRow(*text, path.string(), 1);
  if (!row) return row.failure();
  const auto table = ParseCsvTable(*text, path.string(), 1000000);
  if (!table) return table.failure();
  const int crystal_column = table->Column("crystal"), refined_column = table->Column("refined");
  const std::string quoted = QuotedText(path.string());
  if (crystal_column < 0 || refined_column < 0) {
    return Error{
        ErrorKind::kDamaged,
        quoted + " is no orientation kept by the film view: it has no crystal or refined column"};
  }
  const int rank_column = table->Column("rank");
  // Finds the row of rank 1, so that the crystal belongs to the same row as U. Without a rank
  // column no row matches, and the search ends in the "no row 1" error.
  size_t r = 0;
  const auto rank_one = [&](size_t i) {
    return rank_column >= 0 &&
           ParseFiniteNumber(table->Cell(i, static_cast<size_t>(rank_column))) == 1.0;
  };
  while (r < table->RowCount() && !rank_one(r)) ++r;
  if (r == table->RowCount()) return Error{ErrorKind::kDamaged, quoted + " has no row 1"};
  const auto crystal =
      ParseLastCrystal(std::string(table->Cell(r, static_cast<size_t>(crystal_column))));
  if (!crystal || !CellIsPossible(*crystal))
    return Error{ErrorKind::kDamaged, quoted + ": the crystal column holds no crystal"};
  KeptSolution kept;
  kept.crystal = *crystal;
  kept.u = row->orientation.u;
  // Any cell other than exactly "yes" counts as not refined.
  kept.refined = table->Cell(r, static_cast<size_t>(refined_column)) == "yes";
  return Result<KeptSolution>::Ok(kept);
}

}  // namespace backlaue
