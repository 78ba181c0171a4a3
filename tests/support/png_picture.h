// Reading back a PNG that the program wrote, to look at its pixels.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/film_window.h"

namespace backlaue {

// A PNG file as a true-colour picture, empty when it cannot be read.
inline RgbPicture ReadPngPicture(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  RgbPicture picture(static_cast<int>(png.width), static_cast<int>(png.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return picture;
}

}  // namespace backlaue
