// The key strings of SDL's control keys, shared by the program's window and the film view.
#include "platform/sdl/sdl_keys.h"

#include "platform/keys.h"

namespace backlaue {

std::string ControlKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kKeyEnter;
    case SDLK_ESCAPE:
      return kKeyEsc;
    case SDLK_BACKSPACE:
      return kKeyBackspace;
    case SDLK_TAB:
      return kKeyTab;
    case SDLK_UP:
      return kKeyUp;
    case SDLK_DOWN:
      return kKeyDown;
    case SDLK_LEFT:
      return kKeyLeft;
    case SDLK_RIGHT:
      return kKeyRight;
    case SDLK_PAGEUP:
      return kKeyPgUp;
    case SDLK_PAGEDOWN:
      return kKeyPgDn;
    case SDLK_HOME:
      return kKeyHome;
    case SDLK_END:
      return kKeyEnd;
    case SDLK_INSERT:
      return kKeyIns;
    case SDLK_DELETE:
      return kKeyDel;
    default:
      return "";
  }
}

}  // namespace backlaue
