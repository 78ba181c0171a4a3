// The film view's window: a resizable true-colour SDL window with keys, clicks, wheel and drags.
#include "platform/sdl/sdl_film_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/keys.h"
#include "platform/pointer.h"
#include "platform/sdl/sdl_keys.h"

namespace backlaue {

// Shows pictures in an SDL window and turns SDL events into the key strings its caller reads. Open
// starts SDL and makes the window and renderer, while Present makes the texture once it knows a
// picture's size. WaitEvent drains SDL's queue through HandleEvent, which appends to events_, and
// hands out one entry a call from the front. Script keys join that same queue one at a time, when
// it is empty and no work is under way. Once closed_ is set it stays set, and WaitEvent then
// returns nullopt.
struct SdlFilmWindow::Devices {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0, texture_height = 0;
};

namespace {
constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 960;
// A press that moves less than this many pixels before it is let go is a click, not a drag.
constexpr int kDragThreshold = 3;
}  // namespace

SdlFilmWindow::SdlFilmWindow() : devices_(std::make_unique<Devices>()) {}

PlatformResult<std::unique_ptr<SdlFilmWindow>> SdlFilmWindow::Open(
    const std::string& title, std::vector<std::string> script) {
  using Opened = PlatformResult<std::unique_ptr<SdlFilmWindow>>;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return Opened::Fail(SDL_GetError());
  }
  std::unique_ptr<SdlFilmWindow> w(new SdlFilmWindow());
  w->wake_event_ = SDL_RegisterEvents(1);
  // SDL_RegisterEvents reports that no event numbers are left by returning the largest 32-bit
  // value, not 0.
  if (w->wake_event_ == static_cast<uint32_t>(-1)) {
    return Opened::Fail("no SDL event left for waking the window");
  }
  // Must be noted before WaitEvent empties script_, since an empty script_ alone cannot tell a
  // finished script from a run without one.
  w->scripted_ = !script.empty();
  w->script_.assign(std::make_move_iterator(script.begin()), std::make_move_iterator(script.end()));
  int width = kPreferredWidth, height = kPreferredHeight;
  SDL_Rect usable{};
  // Keeps the window within nine tenths of the usable screen: 1280 x 720 gives 1152 x 648, while
  // 1920 x 1080 leaves the preferred size. If the bounds cannot be read, the preferred size
  // stands.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    width = std::min(width, usable.w * 9 / 10);
    height = std::min(height, usable.h * 9 / 10);
  }
  Devices& d = *w->devices_;
  d.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, SDL_WINDOW_RESIZABLE);
  if (!d.window) {
    // Fail takes the text into a string before w is destroyed, whose destructor shuts SDL down.
    return Opened::Fail(SDL_GetError());
  }
  d.renderer = SDL_CreateRenderer(d.window, -1, 0);
  if (!d.renderer) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
  if (!d.renderer) {
    return Opened::Fail(SDL_GetError());
  }
  // The window system may grant another size than the one asked for, so the real one is read back.
  SDL_GetWindowSize(d.window, &w->width_, &w->height_);
  SDL_StartTextInput();
  return w;
}

// Also runs when Open fails half way, hence the null checks. The order matters: the texture
// belongs to the renderer, the renderer to the window, and all of them need SDL still running.
SdlFilmWindow::~SdlFilmWindow() {
  Devices& d = *devices_;
  if (d.texture) SDL_DestroyTexture(d.texture);
  if (d.renderer) SDL_DestroyRenderer(d.renderer);
  if (d.window) SDL_DestroyWindow(d.window);
  SDL_Quit();
}

void SdlFilmWindow::Present(const RgbPicture& picture) {
  Devices& d = *devices_;
  if (picture.width <= 0 || picture.height <= 0) return;
  // The texture is kept while the picture size stays the same. If making one fails, the null
  // pointer makes the next Present try again.
  if (!d.texture || d.texture_width != picture.width || d.texture_height != picture.height) {
    if (d.texture) SDL_DestroyTexture(d.texture);
    d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  picture.width, picture.height);
    d.texture_width = picture.width;
    d.texture_height = picture.height;
    if (!d.texture) return;
  }
  // The last argument is the length of a row in bytes, at four bytes a pixel.
  SDL_UpdateTexture(d.texture, nullptr, picture.pixels.data(), picture.width * 4);
  SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
  SDL_RenderClear(d.renderer);
  // The picture is drawn unscaled at the top left; where the window is larger, the black of the
  // clear shows.
  const SDL_Rect place{0, 0, picture.width, picture.height};
  SDL_RenderCopy(d.renderer, d.texture, nullptr, &place);
  SDL_RenderPresent(d.renderer);
  if (scripted_) shown_ = picture;
}

// The posted event carries no key: it only makes WaitEvent stop waiting, or not begin to, so that
// the caller gets control back.
void SdlFilmWindow::Wake() {
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

void SdlFilmWindow::HandleEvent(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  auto push_pointer = [&](PointerEvent p) { events_.push_back(PointerKey(p)); };
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        SDL_GetWindowSize(devices_->window, &width_, &height_);
        // A resize can send many such events in a row; one redraw at the end of the queue serves
        // them all.
        if (events_.empty() || events_.back() != kRedrawKey) events_.push_back(kRedrawKey);
      }
      break;
    case SDL_KEYDOWN: {
      std::string key = ControlKey(e.key.keysym.sym);
      // The arrows with Shift turn by the coarse step.
      if ((e.key.keysym.mod & KMOD_SHIFT) &&
          (key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight)) {
        key = key == kKeyUp     ? kKeyShiftUp
              : key == kKeyDown ? kKeyShiftDown
              : key == kKeyLeft ? kKeyShiftLeft
                                : kKeyShiftRight;
      }
      if (!key.empty()) events_.push_back(key);
      break;
    }
    case SDL_TEXTINPUT:
      for (const char* p = e.text.text; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        // Keeps printable ASCII, 32 to 126. The text is UTF-8, where other characters consist of
        // bytes from 128 up, so they add nothing.
        if (ch >= 32 && ch < 127) events_.emplace_back(1, static_cast<char>(ch));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        pressed_ = true;
        dragged_ = false;
        // Starting both positions at the press makes the first drag piece begin there, including
        // the pixels moved before the threshold was reached.
        press_x_ = last_x_ = e.button.x;
        press_y_ = last_y_ = e.button.y;
      }
      break;
    case SDL_MOUSEMOTION:
      if (pressed_) {
        const bool far = std::abs(e.motion.x - press_x_) >= kDragThreshold ||
                         std::abs(e.motion.y - press_y_) >= kDragThreshold;
        // After a press at (100, 100), a move to (102, 102) does nothing, and one to (103, 100)
        // sends a drag from (100, 100) to (103, 100). Later moves each send a piece from where the
        // last one ended, even back near the press.
        if (dragged_ || far) {
          dragged_ = true;
          push_pointer({PointerKind::kDrag, last_x_, last_y_, e.motion.x, e.motion.y, 0,
                        (SDL_GetModState() & KMOD_SHIFT) != 0});
          last_x_ = e.motion.x;
          last_y_ = e.motion.y;
        }
      } else {
        // Only the latest position matters for the name under the pointer.
        if (!events_.empty() && DecodePointerKey(events_.back()) &&
            DecodePointerKey(events_.back())->kind == PointerKind::kMove) {
          events_.pop_back();
        }
        push_pointer({PointerKind::kMove, e.motion.x, e.motion.y, 0, 0, 0});
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && pressed_) {
        pressed_ = false;
        // A drag has already been sent piece by piece, so letting go adds nothing.
        if (!dragged_) push_pointer({PointerKind::kClick, e.button.x, e.button.y, 0, 0, 0});
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        push_pointer({PointerKind::kRightClick, e.button.x, e.button.y, 0, 0, 0});
      }
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // SDL counts away from the user as positive; the key scripts count it negative.
      const int wheel_y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      const int notches = -wheel_y;
      if (notches != 0) push_pointer({PointerKind::kWheel, x, y, 0, 0, notches});
      break;
    }
    default:
      break;
  }
}

// Returns nullopt once closed, an empty string when there is nothing to hand out after a wake or
// timeout, and otherwise the oldest queued key.
std::optional<std::string> SdlFilmWindow::WaitEvent(int timeout_ms, bool working) {
  SDL_Event event;
  bool woken = false;
  const auto handle = [&] {
    if (event.type == wake_event_) {
      woken = true;
    } else {
      HandleEvent(&event);
    }
  };
  while (SDL_PollEvent(&event)) handle();
  if (!working && events_.empty() && !script_.empty()) {
    events_.push_back(std::move(script_.front()));
    script_.pop_front();
  }
  // The last script key is still delivered, because it fills events_ in the call that takes it; a
  // later call without work or events closes the window.
  if (scripted_ && !working && events_.empty() && script_.empty()) closed_ = true;
  // A wake already seen in the drain above skips the wait, so it is not lost. The wait is at least
  // 1 ms even for a timeout of 0 or less.
  if (events_.empty() && !closed_ && !woken &&
      SDL_WaitEventTimeout(&event, std::max(1, timeout_ms))) {
    handle();
    while (SDL_PollEvent(&event)) handle();
  }
  // Closing comes before queued events, which are then no longer handed out.
  if (closed_) return std::nullopt;
  if (events_.empty()) return std::string();
  std::string next = std::move(events_.front());
  events_.pop_front();
  return next;
}

}  // namespace backlaue
