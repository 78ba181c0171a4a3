// Finding and loading the window module when a window is to open.
#include "app/window_loader.h"

#include "core/program_module.h"

namespace backlaue {

Result<const WindowModule*> LoadWindowModule() {
  using Entry = const WindowModule* (*)();
  const auto address = LoadProgramModule(kWindowModuleFile, kWindowModuleEntry);
  if (!address) return address.failure();
  return reinterpret_cast<Entry>(*address)();
}

}  // namespace backlaue
