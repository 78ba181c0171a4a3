// Modules of the program that are loaded only when they are needed.
#include "core/program_module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

namespace backlaue {

std::vector<std::filesystem::path> ProgramModuleFolders(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  std::vector<std::filesystem::path> folders = {
      folder, (folder / BACKLAUE_MODULES_FROM_PROGRAM).lexically_normal()};
  // Only a program of the build tree looks there: an installed one uses its own modules.
  const std::filesystem::path build = BACKLAUE_BUILD_MODULES;
  const std::filesystem::path inside = folder.lexically_relative(build);
  if (!inside.empty() && *inside.begin() != "..") folders.push_back(build);
  return folders;
}

Result<void*> LoadProgramModule(const std::string& file, const char* entry) {
  // A module is opened once, whichever thread asks first.
  static std::mutex mutex;
  static std::map<std::string, void*> opened;
  const std::lock_guard<std::mutex> lock(mutex);
  void* module = opened.count(file) ? opened[file] : nullptr;
  if (module == nullptr) {
    std::error_code code;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    std::string looked;
    for (const std::filesystem::path& folder :
         ProgramModuleFolders(code ? std::filesystem::path() : program)) {
      const std::filesystem::path path = folder / file;
      if (folder.empty() || !std::filesystem::is_regular_file(path, code)) {
        if (!folder.empty()) looked += (looked.empty() ? "" : ", ") + folder.string();
        continue;
      }
      // Kept open for the rest of the run: the code it gives is used until the end.
      module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        const char* why = dlerror();
        return Error{ErrorKind::kCannotRead, "the module " + path.string() + " cannot be loaded: " +
                                                 (why ? why : "unknown reason")};
      }
      break;
    }
    if (module == nullptr) {
      return Error{ErrorKind::kCannotRead,
                   "the module " + file + " is not installed (looked in " + looked + ")"};
    }
    opened[file] = module;
  }
  void* address = dlsym(module, entry);
  if (address == nullptr) {
    return Error{ErrorKind::kDamaged, "the module " + file + " has no entry " + entry};
  }
  return address;
}

}  // namespace backlaue
