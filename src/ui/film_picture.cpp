// The film image drawn into the view's window at any zoom, quickly enough for every frame.
#include "ui/film_picture.h"

#include <algorithm>
#include <cmath>

namespace backlaue {

// Draws the film from a stack of halved copies, so that a frame reads one stored pixel per window
// pixel at any zoom. BuildFilmPyramid needs the pixels alone and can run once per image;
// DrawFilmPicture chooses the level for the zoom and applies the grey scale while drawing, so that
// neither moving the view nor changing the contrast needs a new pyramid.
FilmPyramid BuildFilmPyramid(int width, int height, const std::vector<float>& pixels) {
  FilmPyramid pyramid;
  pyramid.levels.push_back({width, height, pixels});
  while (pyramid.levels.back().width > 64 || pyramid.levels.back().height > 64) {
    // This refers into the vector that the push_back below may reallocate, so it must not be used
    // after that call.
    const FilmPyramid::Level& below = pyramid.levels.back();
    FilmPyramid::Level level;
    // Rounding up keeps an odd last column: 101 becomes 51, and a side of 1 stays 1 while the
    // other shrinks.
    level.width = (below.width + 1) / 2;
    level.height = (below.height + 1) / 2;
    level.pixels.resize(static_cast<size_t>(level.width) * level.height);
    for (int r = 0; r < level.height; ++r) {
      // On an odd last row r1 falls back to r0, which avoids reading past the end.
      const int r0 = 2 * r, r1 = std::min(2 * r + 1, below.height - 1);
      const float* a = below.pixels.data() + static_cast<size_t>(r0) * below.width;
      const float* b = below.pixels.data() + static_cast<size_t>(r1) * below.width;
      float* out = level.pixels.data() + static_cast<size_t>(r) * level.width;
      for (int c = 0; c < level.width; ++c) {
        const int c0 = 2 * c, c1 = std::min(2 * c + 1, below.width - 1);
        out[c] = std::max(std::max(a[c0], a[c1]), std::max(b[c0], b[c1]));
      }
    }
    pyramid.levels.push_back(std::move(level));
  }
  return pyramid;
}

void DrawFilmPicture(const FilmPyramid& pyramid, const FilmViewport& view, const GreyScale& grey,
                     RgbPicture& picture, int area_height) {
  area_height = std::clamp(area_height, 0, picture.height);
  if (pyramid.levels.empty() || picture.width <= 0) return;
  // The finest level with at most one level pixel per window pixel.
  size_t level_index = 0;
  double level_scale = view.scale;  // window pixels per level pixel
  // At a scale of 0.3 this stops at level 1, with 0.6 window pixels per level pixel, as another
  // doubling would give 1.2.
  while (level_index + 1 < pyramid.levels.size() && level_scale * 2.0 <= 1.0) {
    ++level_index;
    level_scale *= 2.0;
  }
  const FilmPyramid::Level& level = pyramid.levels[level_index];
  const double step = static_cast<double>(1u << level_index);
  // Level pixel of each window column, or -1 off the image.
  std::vector<int> column(static_cast<size_t>(picture.width));
  for (int x = 0; x < picture.width; ++x) {
    const double col = ((x + 0.5 - view.origin_x) / view.scale + 0.5) / step;
    // The floor, unlike a cast, takes -0.3 to -1 and so off the image.
    const double c = std::floor(col);
    column[static_cast<size_t>(x)] = c >= 0 && c < level.width ? static_cast<int>(c) : -1;
  }
  for (int y = 0; y < area_height; ++y) {
    uint32_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    const double row = std::floor(((y + 0.5 - view.origin_y) / view.scale + 0.5) / step);
    if (row < 0 || row >= level.height) {
      std::fill(out, out + picture.width, kFilmBackdrop);
      continue;
    }
    const float* in = level.pixels.data() + static_cast<size_t>(row) * level.width;
    for (int x = 0; x < picture.width; ++x) {
      const int c = column[static_cast<size_t>(x)];
      if (c < 0) {
        out[x] = kFilmBackdrop;
        continue;
      }
      const uint32_t g = grey(in[c]);
      out[x] = g << 16 | g << 8 | g;
    }
  }
}

}  // namespace backlaue
