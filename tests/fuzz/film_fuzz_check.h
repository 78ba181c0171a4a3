// What the harnesses of the film readers check of every read: a refusal has a reason, and an image
// accepted has the size it says, within the limits, with no value that is not finite.
#pragma once

#include <span>

#include "fuzz_check.h"
#include "image/image_reader.h"

namespace backlaue {

inline void CheckFilmRead(const Result<FilmImage>& image) {
  if (!image) {
    FuzzCheck(!image.error.empty(), "a refusal without a reason");
    return;
  }
  FuzzCheck(image->width > 0 && image->height > 0, "an empty image accepted");
  FuzzCheck(image->width <= kMaxFilmSide && image->height <= kMaxFilmSide,
            "an image beyond the size limit");
  FuzzCheck(image->pixels.size() ==
                static_cast<size_t>(image->width) * static_cast<size_t>(image->height),
            "the pixel count differs from the size");
  FuzzCheck(AllFinite(image->pixels.data(), image->pixels.size()), "a pixel that is not finite");
  FuzzCheck(std::isfinite(image->full_scale) && image->full_scale >= 0.0f,
            "a full scale that is not a number");
  FuzzCheck(image->frame_count >= 1, "an image of no frame");
  for (const auto& hint : {image->hints.pixel_size_mm, image->hints.centre_col,
                           image->hints.centre_row, image->hints.distance_mm}) {
    FuzzCheck(!hint || std::isfinite(*hint), "a calibration hint that is not finite");
  }
}

// A harness of one format: the bytes read as they are, and read again for a second frame.
inline int FuzzFilmFormat(const uint8_t* data, size_t size, bool frames, const char* name) {
  const std::span<const uint8_t> bytes(data, size);
  CheckFilmRead(ReadFilmImageFromMemory(bytes, name));
  if (frames) {
    FilmReadOptions second;
    second.frame = 1;
    CheckFilmRead(ReadFilmImageFromMemory(bytes, name, second));
  }
  return 0;
}

}  // namespace backlaue
