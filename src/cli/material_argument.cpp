// The --material option of the batch commands: a material file with its element files and the
// spectrum weights.
#include "cli/material_argument.h"

#include <filesystem>
#include <system_error>

#include "core/quoted_text.h"
#include "materials/material_file.h"
#include "materials/material_path.h"

namespace backlaue {

Result<MaterialArgument> LoadMaterialArgument(const std::string& value, const DataPaths& paths) {
  std::filesystem::path file = value;
  std::error_code code;  // a name too long for the system or a loop of links is only not there
  if (!std::filesystem::exists(file, code)) {
    std::string name = value;
    if (file.extension() == ".mat") name.resize(name.size() - 4);
    file = MaterialFileToRead(paths, name);
  }
  auto material = LoadMaterialFile(paths, file);
  if (!material) {
    return Error{ErrorKind::kCannotRead,
                 "cannot read the material " + QuotedText(value) + " with its element files"};
  }
  auto spectrum = LoadSpectrumWeights(paths);
  if (!spectrum)
    return Error{ErrorKind::kCannotRead, "cannot read the spectrum weights fuenpel.pel"};
  return MaterialArgument{std::make_shared<const MaterialData>(std::move(*material)),
                          std::make_shared<const SpectrumWeights>(*spectrum)};
}

}  // namespace backlaue
