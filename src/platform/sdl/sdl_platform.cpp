// The platform of the window: SDL2 display, keyboard and bell.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/keys.h"
#include "platform/printer_target.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/window_scale.h"

namespace backlaue {

struct SdlPlatform::Devices {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool audio_tried = false;  // the sound device is opened at the first bell
  SDL_AudioDeviceID audio = 0;
  SDL_AudioSpec audio_spec{};
};

namespace {
constexpr int kScaleWhenTheDisplayIsUnknown = 2;
constexpr int kWaitSliceMs = 250;  // SDL_WaitEventTimeout sleeps; no spinning
constexpr Uint32 kFlashMs = 80;    // the visual bell
constexpr const char* kNoDisplay = "no display: use --headless or set DISPLAY";

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The sound library's default error handler prints every failed probe of a sound card that is
// not there; the bell has its visual form for that case, so those lines only alarm the user.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors() {
  // SDL loads the library itself; this handle is the same library, whose handler is process-wide.
  // It stays loaded so that the handler outlives SDL's use of it.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* symbol = dlsym(alsa, "snd_lib_error_set_handler");
  if (!symbol) return;
  SetHandler set = nullptr;
  std::memcpy(&set, &symbol, sizeof set);
  set(&SilentAlsaError);
}

// The whole scale that fits the usable area of a display, without or with the window's borders.
int ScaleForDisplay(int display, PixelSize borders) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return kScaleWhenTheDisplayIsUnknown;
  return ChooseWindowScale({usable.w, usable.h}, borders);
}

}  // namespace

SdlPlatform::SdlPlatform() : devices_(std::make_unique<Devices>()) {}

PlatformResult<std::unique_ptr<SdlPlatform>> SdlPlatform::Open(std::vector<std::string> keys,
                                                               bool stop_when_keys_run_out,
                                                               std::string printer_target,
                                                               std::filesystem::path work_dir) {
  using Opened = PlatformResult<std::unique_ptr<SdlPlatform>>;
  // Left to itself, SDL falls back to drawing off screen when no display answers, and the program
  // waits for keys that nobody can give. Unless the user chose a driver, only the displays that
  // the environment names are tried, and without one the console's.
  const bool driver_chosen = EnvironmentHas("SDL_VIDEODRIVER");
  const bool x11 = EnvironmentHas("DISPLAY"), wayland = EnvironmentHas("WAYLAND_DISPLAY");
  const bool desktop = x11 || wayland;
  if (!driver_chosen) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland"
                                      : x11          ? "x11"
                                      : wayland      ? "wayland"
                                                     : "KMSDRM");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string why = driver_chosen || desktop
                          ? std::string("cannot open the window: ") + SDL_GetError()
                          : std::string(kNoDisplay);
    SDL_Quit();
    return Opened::Fail(std::move(why));
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    return Opened::Fail(kNoDisplay);
  }
  std::unique_ptr<SdlPlatform> platform(new SdlPlatform());
  platform->script_.assign(keys.begin(), keys.end());
  platform->stop_when_keys_run_out_ = stop_when_keys_run_out;
  platform->printer_target_ = std::move(printer_target);
  platform->work_dir_ = std::move(work_dir);
  Devices& d = *platform->devices_;
  int scale = ScaleForDisplay(0, {});
  d.window = SDL_CreateWindow("backlaue", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!d.window) {
    return Opened::Fail(std::string("cannot open the window: ") + SDL_GetError());
  }
  // The borders are known once the window is made (where the window system tells them at all):
  // when the framed window does not fit, it takes the largest scale at which it does.
  int top = 0, left = 0, bottom = 0, right = 0;
  const int display = SDL_GetWindowDisplayIndex(d.window);
  if (display >= 0 && SDL_GetWindowBordersSize(d.window, &top, &left, &bottom, &right) == 0) {
    const int framed = ScaleForDisplay(display, {left + right, top + bottom});
    if (framed < scale) {
      scale = framed;
      SDL_SetWindowSize(d.window, kScreenWidth * scale, kScreenHeight * scale);
      SDL_SetWindowPosition(d.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
  }
  d.renderer = SDL_CreateRenderer(d.window, -1, 0);
  if (!d.renderer) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
  if (!d.renderer) {
    return Opened::Fail(std::string("cannot open the window: ") + SDL_GetError());
  }
  // A whole scale factor, with the aspect kept when the window is resized.
  SDL_RenderSetLogicalSize(d.renderer, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(d.renderer, SDL_TRUE);
  d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidth, kScreenHeight);
  if (!d.texture) {
    return Opened::Fail(std::string("cannot open the window: ") + SDL_GetError());
  }
  SDL_StartTextInput();
  platform->shown_.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0xFF000000u);
  return platform;
}

SdlPlatform::~SdlPlatform() {
  Devices& d = *devices_;
  if (d.audio != 0) SDL_CloseAudioDevice(d.audio);
  if (d.texture) SDL_DestroyTexture(d.texture);
  if (d.renderer) SDL_DestroyRenderer(d.renderer);
  if (d.window) SDL_DestroyWindow(d.window);
  SDL_Quit();
}

void SdlPlatform::Present(const Framebuffer& fb) {
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < 16; ++i) {
    const Rgb& c = fb.palette()[i];
    colours[i] = 0xFF000000u | uint32_t(c.r * 255 / 63) << 16 | uint32_t(c.g * 255 / 63) << 8 |
                 uint32_t(c.b * 255 / 63);
  }
  const uint8_t* pixels = fb.pixels();
  for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = colours[pixels[i] & 15];
  Redraw(false);
}

void SdlPlatform::Redraw(bool inverted) {
  Devices& d = *devices_;
  if (inverted) {
    std::vector<uint32_t> flash(shown_);
    for (uint32_t& p : flash) p ^= 0x00FFFFFFu;
    SDL_UpdateTexture(d.texture, nullptr, flash.data(), kScreenWidth * 4);
  } else {
    SDL_UpdateTexture(d.texture, nullptr, shown_.data(), kScreenWidth * 4);
  }
  SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
  SDL_RenderClear(d.renderer);
  SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
  SDL_RenderPresent(d.renderer);
}

void SdlPlatform::HandleEvent(const void* raw) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
  switch (event.type) {
    case SDL_QUIT:
      throw RunEnded{0};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Redraw(false);
      }
      break;
    case SDL_KEYDOWN: {
      const std::string key = ControlKey(event.key.keysym.sym);
      if (!key.empty()) typed_.push_back(key);
      break;
    }
    case SDL_TEXTINPUT:
      for (const char* p = event.text.text; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch >= 32 && ch < 127) typed_.emplace_back(1, static_cast<char>(ch));
      }
      break;
    default:
      break;
  }
}

std::string SdlPlatform::PollKey() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(&event);
  if (!script_.empty()) {
    std::string key = script_.front();
    script_.pop_front();
    return key;
  }
  if (!typed_.empty()) {
    std::string key = typed_.front();
    typed_.pop_front();
    return key;
  }
  return "";
}

std::string SdlPlatform::WaitKey(const Framebuffer& fb) {
  Present(fb);
  for (;;) {
    if (script_.empty() && stop_when_keys_run_out_) throw RunEnded{3};
    std::string key = PollKey();
    if (!key.empty()) return key;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kWaitSliceMs)) HandleEvent(&event);
    if (!typed_.empty()) return PollKey();
  }
}

bool SdlPlatform::OpenSound() {
  Devices& d = *devices_;
  if (d.audio_tried) return d.audio != 0;
  d.audio_tried = true;
  SilenceAlsaErrors();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  d.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &d.audio_spec, 0);
  if (d.audio != 0) SDL_PauseAudioDevice(d.audio, 0);
  return d.audio != 0;
}

void SdlPlatform::Bell() {
  Devices& d = *devices_;
  events_.push_back("bell");
  if (OpenSound() && d.audio_spec.format == AUDIO_S16SYS && d.audio_spec.channels == 1) {
    // A short 880 Hz tone with soft edges.
    const int rate = d.audio_spec.freq;
    const int count = rate * 12 / 100;
    std::vector<int16_t> tone(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double envelope = std::min(1.0, std::min(i, count - i) / (0.01 * rate));
      tone[static_cast<size_t>(i)] =
          static_cast<int16_t>(6000.0 * envelope * std::sin(2 * M_PI * 880.0 * t));
    }
    SDL_QueueAudio(d.audio, tone.data(), static_cast<Uint32>(tone.size() * sizeof(int16_t)));
    return;
  }
  // No sound device: the picture last presented (the dialogues present the current one before
  // the bell) flashes in inverted colours.
  Redraw(true);
  SDL_Delay(kFlashMs);
  Redraw(false);
}

void SdlPlatform::RunCommand(std::string_view command) {
  events_.push_back("command " + std::string(command));
}

std::unique_ptr<PrinterChannel> SdlPlatform::OpenPrinter() {
  return OpenPrinterTarget(printer_target_, work_dir_);
}

}  // namespace backlaue
