// The window module's entry.
#include "platform/sdl/window_module.h"

extern "C" __attribute__((visibility("default"))) const WindowModule* BacklaueWindowModule() {
  static const WindowModule module{&SdlPlatform::Open, &SdlFilmWindow::Open};
  return &module;
}
