// The key strings of SDL's control keys, shared by the program's window and the film view.
#pragma once

#include <SDL.h>

#include <string>

namespace backlaue {

// The key string of a control key (Enter, Esc, cursor and paging keys), or "" for any other key.
std::string ControlKey(SDL_Keycode key);

}  // namespace backlaue
