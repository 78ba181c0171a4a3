// The window's entry points. The window is a module of its own, loaded only when a window opens,
// so that the batch commands and headless runs start without SDL and the libraries it pulls in
// (sound, X, Wayland, D-Bus). The program sees only the platform's interfaces: the window's own
// types, their type information included, stay in the module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/film_window.h"
#include "platform/platform.h"
#include "platform/platform_result.h"

namespace backlaue {

struct WindowModule {
  // As SdlPlatform::Open, and the events of the platform it opened.
  PlatformResult<std::unique_ptr<Platform>> (*open_platform)(std::vector<std::string> keys,
                                                             bool stop_when_keys_run_out,
                                                             std::string printer_target,
                                                             std::filesystem::path work_dir);
  const std::vector<std::string>& (*platform_events)(const Platform& platform);
  // As SdlFilmWindow::Open, and the last picture presented in the window it opened.
  PlatformResult<std::unique_ptr<FilmWindow>> (*open_film_window)(const std::string& title,
                                                                  std::vector<std::string> script);
  const RgbPicture& (*shown_picture)(const FilmWindow& window);
};

// The file of the module, and its one entry, which gives the table above.
inline constexpr const char* kWindowModuleFile = "backlaue-window.so";
inline constexpr const char* kWindowModuleEntry = "BacklaueWindowModule";
extern "C" const WindowModule* BacklaueWindowModule();

}  // namespace backlaue
