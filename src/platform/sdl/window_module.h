// The window's entry points. The window is a module of its own, loaded only when a window opens,
// so that the batch commands and headless runs start without SDL and the libraries it pulls in
// (sound, X, Wayland, D-Bus).
#pragma once

#include "platform/sdl/sdl_film_window.h"
#include "platform/sdl/sdl_platform.h"

struct WindowModule {
  decltype(&SdlPlatform::Open) open_platform;
  decltype(&SdlFilmWindow::Open) open_film_window;
};

// The file of the module, and its one entry, which gives the table above.
inline constexpr const char* kWindowModuleFile = "backlaue-window.so";
inline constexpr const char* kWindowModuleEntry = "BacklaueWindowModule";
extern "C" const WindowModule* BacklaueWindowModule();
