// Writing a true-colour picture as an 8-bit RGB PNG.
#pragma once

#include <filesystem>

#include "platform/film_window.h"

// false when the file cannot be written completely.
bool WriteRgbPng(const RgbPicture& picture, const std::filesystem::path& path);
