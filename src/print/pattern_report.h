// The printed pattern report: the pattern six times enlarged, the header, the legend and the
// picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/work_modes.h"
#include "crystal/crystal.h"
#include "identify/search_types.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"
#include "simulation/work_arrays.h"

namespace backlaue {

// Everything the report shows; it changes none of it.
struct ReportInputs {
  const CrystalDefinition& crystal;
  KindOfWork kind_of_work;
  IntensityMode intensity_mode;
  const SimulationInputs& simulation;
  const SearchSettings& search;
  const WorkArrays& work;
  const PatternLevels& levels;
  std::string_view title;
  // The numbers of the picture file p2w.ima, each x * 1000 + y; may be fewer than the full count.
  const std::vector<double>& picture;
};

// Inset in dots (0 to 5) of a printed spot's 6-dot cell: the stronger the spot, the larger its
// square. S = (saturation - detection) / 5 splits the levels into five bands; without
// intensities, or when S is not positive, every spot fills its cell.
int SpotInset(float percent, const PatternLevels& levels, IntensityMode intensity_mode);

// The whole page as the bytes sent to the printer, ending with the page eject.
std::string PrintReport(const ReportInputs& inputs);

}  // namespace backlaue
