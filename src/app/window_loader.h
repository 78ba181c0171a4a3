// Loading the window module when a window is to open.
#pragma once

#include <string>

#include "platform/sdl/window_module.h"

namespace backlaue {

// The module's entry points; nullptr with the reason in error.
const WindowModule* LoadWindowModule(std::string& error);

}  // namespace backlaue
