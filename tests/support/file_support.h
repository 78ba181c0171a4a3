// Files in tests: the source tree's installation data and reading back what a test wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/data_paths.h"
#include "core/files.h"

// The paths of a run in `work` with the source tree's data/ as the installation data.
inline DataPaths SourceDataPaths(const std::filesystem::path& work = ".") { return {work, BACKLAUE_SOURCE_DATA}; }

// Files that tests read back are small; the bound only keeps a broken test from eating memory.
inline std::optional<std::string> ReadTestFile(const std::filesystem::path& path) {
  return ReadWholeFile(path, 256 * 1024 * 1024);
}
