// The dialogue that describes a new material and writes its material file.
#pragma once

#include <string>

#include "core/data_paths.h"
#include "ui/screen.h"

namespace backlaue {

// Asks the name, the Debye temperature, the atoms, kinds and coordinates, mixes the absorption
// from the element files and writes name + ".mat" in the working directory. A missing debye.tem
// or element file shows "File not found" and writes nothing, so that an older file of that name
// stays whole. The material in memory is not changed. Returns the name typed.
std::string CreateMaterialFile(Screen& screen, const DataPaths& paths);

}  // namespace backlaue
