// The material menus, the choice of the material file to load and the "File not found" notice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "materials/material_file.h"
#include "ui/program_state.h"
#include "ui/screen.h"

namespace backlaue {

// A material file named by the user that could be opened.
struct MaterialFileChoice {
  std::string name;            // path and name as typed, "\" or "/" between the parts
  std::filesystem::path file;  // the file name + ".mat" that was opened
  MaterialFileHeader header;
};

// The menus of the work with intensities. On return the material in memory is complete and the
// spectrum weights have been read again. A load that fails at any file shows "File not found"
// and changes neither; the create-or-load menu is then shown again. Esc ends the program.
void ChooseMaterial(Screen& screen, ProgramState& state);

// Asks the name (8 characters at most) and the path of the file to load and opens name + ".mat".
// nullopt, after "File not found", when it cannot be opened or its first lines are not a header.
std::optional<MaterialFileChoice> AskMaterialFileName(Screen& screen, const DataPaths& paths);

}  // namespace backlaue
