// Loading the window module when a window is to open.
#pragma once

#include "core/result.h"
#include "platform/sdl/window_module.h"

namespace backlaue {

// The module's entry points, or why the module cannot be loaded.
Result<const WindowModule*> LoadWindowModule();

}  // namespace backlaue
