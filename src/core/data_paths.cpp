// The working and data directories of a run and the paths of the files in them.
#include "core/data_paths.h"

#include <cstdlib>
#include <system_error>

namespace backlaue {

// Resolves relative names against the run's two directories, the working one first, and picks the
// data directory from the option, the environment or the disk.
std::filesystem::path WorkPath(const DataPaths& paths, const std::filesystem::path& relative) {
  if (relative.is_absolute()) return relative;
  return paths.work / relative;
}

std::filesystem::path DataPath(const DataPaths& paths, const std::filesystem::path& relative) {
  std::filesystem::path local = WorkPath(paths, relative);
  std::error_code error;
  // The error code keeps exists from throwing; a lookup that fails counts as a missing file.
  if (paths.data.empty() || std::filesystem::exists(local, error)) return local;
  // An absolute name replaces paths.data in this join, so it comes back unchanged even when no
  // such file exists.
  return paths.data / relative;
}

std::filesystem::path ChooseDataDirectory(const std::string& option) {
  if (!option.empty()) return option;
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("BACKLAUE_DATA"); env && *env) return env;
  std::error_code code;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
  if (!code) {
    std::filesystem::path beside = DataBesideProgram(program);
    if (std::filesystem::is_directory(beside, code)) return beside;
  }
  if (std::filesystem::is_directory(BACKLAUE_INSTALLED_DATA, code)) return BACKLAUE_INSTALLED_DATA;
  // The last resort is returned without a check that it exists.
  return BACKLAUE_SOURCE_DATA;
}

std::filesystem::path DataBesideProgram(const std::filesystem::path& program) {
  return program.parent_path().parent_path() / "share" / "backlaue";
}

}  // namespace backlaue
