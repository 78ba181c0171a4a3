// The screenshots of a run as PNG: the classic screen through its palette, the film view in true
// colour.
#pragma once

#include <optional>
#include <string>

#include "platform/film_window.h"
#include "platform/framebuffer.h"

namespace backlaue {

// The bytes of the screen as an 8-bit indexed PNG through the current palette, for the caller to
// write; nullopt when libpng fails.
std::optional<std::string> EncodeScreenshotPng(const Framebuffer& fb);

// A true-colour picture as an 8-bit RGB PNG; nullopt for an empty picture or when libpng fails.
std::optional<std::string> EncodeRgbPng(const RgbPicture& picture);

}  // namespace backlaue
