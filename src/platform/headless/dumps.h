// Dumps of the screen: the text and colours read back from the pixels.
#pragma once

#include <string>

#include "platform/framebuffer.h"

namespace backlaue {

// 30 lines of 80 characters: the character whose glyph a cell shows in one colour on black.
std::string ScreenTextDump(const Framebuffer& fb);
// 30 lines of 80: the colour digit of each cell that shows a character other than a blank, or '.'.
std::string ScreenColoursDump(const Framebuffer& fb);

}  // namespace backlaue
