// The film image drawn into the view's window at any zoom, quickly enough for every frame.
#pragma once

#include <vector>

#include "image/film_contrast.h"
#include "platform/film_window.h"
#include "ui/film_viewport.h"

namespace backlaue {

// The image and its halvings: level k has each pixel the largest of the 2^k x 2^k pixels it
// covers, so that a small spot stays visible when the whole film is shown in a small window.
struct FilmPyramid {
  struct Level {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
  };
  std::vector<Level> levels;  // levels[0] is the image itself
};

FilmPyramid BuildFilmPyramid(int width, int height, const std::vector<float>& pixels);

inline constexpr uint32_t kFilmBackdrop = 0x202020u;

// Draws the image into the rows [0, area_height) of the picture; the rest of those rows, where
// the image does not reach, is the backdrop colour.
void DrawFilmPicture(const FilmPyramid& pyramid, const FilmViewport& view, const GreyScale& grey,
                     RgbPicture& picture, int area_height);

}  // namespace backlaue
