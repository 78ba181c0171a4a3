// Dumps of the screen: the text and colours read back from the pixels, and a PNG screenshot.
#pragma once

#include <optional>
#include <string>

#include "platform/framebuffer.h"

// 30 lines of 80 characters: the character whose glyph a cell shows in one colour on black.
std::string ScreenTextDump(const Framebuffer& fb);
// 30 lines of 80: the colour digit of each cell that shows a character other than a blank, or '.'.
std::string ScreenColoursDump(const Framebuffer& fb);
// The bytes of the screen as an 8-bit indexed PNG through the current palette, for the caller to
// write (the platform writes no files of its own); nullopt when libpng fails.
std::optional<std::string> EncodeScreenshotPng(const Framebuffer& fb);
