// Finding and loading the window module when a window is to open.
#include "app/window_loader.h"

#include "core/program_module.h"

namespace backlaue {

const WindowModule* LoadWindowModule(std::string& error) {
  using Entry = const WindowModule* (*)();
  const auto entry =
      reinterpret_cast<Entry>(LoadProgramModule(kWindowModuleFile, kWindowModuleEntry, error));
  if (entry == nullptr) return nullptr;
  return entry();
}

}  // namespace backlaue
