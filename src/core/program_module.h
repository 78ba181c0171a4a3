// Modules of the program that are loaded only when they are needed (the window, the image decoders,
// the HDF5 reader, the drawing with cairo), so that a run which does not use their libraries
// starts without them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace backlaue {

// Where a module is looked for, in order: beside the program (a build tree), the installed
// module folder relative to the program's folder (so that a moved prefix still finds it), and,
// for a program inside the build tree (tests, tools), the build tree's folder.
std::vector<std::filesystem::path> ProgramModuleFolders(const std::filesystem::path& program);

// The address of `entry` in the module `file`, which stays loaded for the rest of the run, or
// why not: kCannotRead for a module that is missing or cannot be loaded, kDamaged for one
// without the entry.
Result<void*> LoadProgramModule(const std::string& file, const char* entry);

// The table of functions that the module's `entry` (a function that returns it) gives, or why
// not, as LoadProgramModule says.
template <typename Table>
Result<const Table*> LoadProgramModuleTable(const std::string& file, const char* entry) {
  using Entry = const Table* (*)();
  const auto address = LoadProgramModule(file, entry);
  if (!address) return address.failure();
  return reinterpret_cast<Entry>(*address)();
}

}  // namespace backlaue
