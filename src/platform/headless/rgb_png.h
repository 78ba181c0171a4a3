// Encoding a true-colour picture as an 8-bit RGB PNG.
#pragma once

#include <optional>
#include <string>

#include "platform/film_window.h"

// The bytes of the PNG, to be written by the caller (the platform writes no files of its own);
// nullopt for an empty picture or when libpng fails.
std::optional<std::string> EncodeRgbPng(const RgbPicture& picture);
