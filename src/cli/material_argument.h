// The --material option of the batch commands: a material file with its element files and the
// spectrum weights.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/data_paths.h"
#include "core/result.h"
#include "materials/material_data.h"

namespace backlaue {

struct MaterialArgument {
  std::shared_ptr<const MaterialData> material;
  std::shared_ptr<const SpectrumWeights> spectrum;
};

// A material file as given, else found by its name as the dialogue finds it (SI or SI.mat finds
// the installed sample). An error of kind kCannotRead that says which file when it cannot be read.
Result<MaterialArgument> LoadMaterialArgument(const std::string& value, const DataPaths& paths);

}  // namespace backlaue
