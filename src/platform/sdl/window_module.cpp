// The window module's entry.
#include "platform/sdl/window_module.h"

#include "platform/sdl/sdl_film_window.h"
#include "platform/sdl/sdl_platform.h"

namespace backlaue {

namespace {

// The table in WindowModule names only the Platform interface, so the concrete result of
// SdlPlatform::Open is converted here.
PlatformResult<std::unique_ptr<Platform>> OpenPlatform(std::vector<std::string> keys,
                                                       bool stop_when_keys_run_out,
                                                       std::string printer_target,
                                                       std::filesystem::path work_dir) {
  auto opened = SdlPlatform::Open(std::move(keys), stop_when_keys_run_out,
                                  std::move(printer_target), std::move(work_dir));
  // The two result types differ in what they hold, so a failure is rebuilt with the same reason,
  // before the value is touched.
  if (!opened) return PlatformResult<std::unique_ptr<Platform>>::Fail(std::move(opened.error));
  // Ownership passes to the caller; the destructor is virtual, so deleting the Platform still runs
  // ~SdlPlatform, which closes the window and SDL.
  return std::unique_ptr<Platform>(std::move(*opened));
}

// Only platforms and windows that this module opened are ever handed back to it.
const std::vector<std::string>& PlatformEvents(const Platform& platform) {
  // The cast is unchecked, and the reference is to the platform's own list: it is valid only while
  // the platform lives.
  return static_cast<const SdlPlatform&>(platform).events();
}

PlatformResult<std::unique_ptr<FilmWindow>> OpenFilmWindow(const std::string& title,
                                                           std::vector<std::string> script) {
  auto opened = SdlFilmWindow::Open(title, std::move(script));
  if (!opened) return PlatformResult<std::unique_ptr<FilmWindow>>::Fail(std::move(opened.error));
  return std::unique_ptr<FilmWindow>(std::move(*opened));
}

const RgbPicture& ShownPicture(const FilmWindow& window) {
  return static_cast<const SdlFilmWindow&>(window).shown();
}

}  // namespace

// C linkage keeps the name unmangled, so it stays equal to the string kWindowModuleEntry.
extern "C" __attribute__((visibility("default"))) const WindowModule* BacklaueWindowModule() {
  // The entries must follow the field order of WindowModule; static storage keeps the table valid
  // after the return.
  static const WindowModule module{&OpenPlatform, &PlatformEvents, &OpenFilmWindow, &ShownPicture};
  return &module;
}

}  // namespace backlaue
