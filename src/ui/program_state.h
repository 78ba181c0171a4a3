// The program state: every record that lives for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/data_paths.h"
#include "core/work_modes.h"
#include "crystal/crystal.h"
#include "geometry/orientation.h"
#include "identify/search_types.h"
#include "materials/material_data.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"
#include "simulation/work_arrays.h"

namespace backlaue {

struct ProgramState {
  DataPaths paths;  // where the installation data are read and the program's files written
  CrystalDefinition crystal;
  KindOfWork kind_of_work = KindOfWork::kNoWork;
  IntensityMode intensity_mode = IntensityMode::kWithoutIntensities;
  int16_t material_chosen = 0;
  SimulationInputs simulation;
  math::Vec3f first_rotation_set{};  // (A1, A2, 0) of the plane to simulate
  SearchSettings search;
  MeasuredSpots spots;
  std::optional<SolutionTable> solutions;  // alive from the search to the end of browsing
  int16_t current_solution = 1;
  MaterialData material;
  SpectrumWeights spectrum{};
  WorkArrays work;
  PatternLevels levels;
};

}  // namespace backlaue
