// Where the film image lies in the film view's window: zoom and pan, and the mapping both ways.
#include "ui/film_viewport.h"

#include <algorithm>

namespace backlaue {

FilmViewport FitFilmViewport(int image_width, int image_height, int width, int height) {
  FilmViewport view;
  if (image_width <= 0 || image_height <= 0 || width <= 0 || height <= 0) return view;
  view.scale = std::clamp(std::min(static_cast<double>(width) / image_width,
                                   static_cast<double>(height) / image_height),
                          kSmallestFilmScale, kLargestFilmScale);
  // Pixel c covers [c - 0.5, c + 0.5]: centre the covered extent.
  view.origin_x = (width - image_width * view.scale) / 2.0 + 0.5 * view.scale;
  view.origin_y = (height - image_height * view.scale) / 2.0 + 0.5 * view.scale;
  return view;
}

FilmViewport ZoomFilmViewport(const FilmViewport& view, double factor, double x, double y) {
  const ImagePoint fixed = WindowToImage(view, x, y);
  FilmViewport zoomed = view;
  zoomed.scale = std::clamp(view.scale * factor, kSmallestFilmScale, kLargestFilmScale);
  zoomed.origin_x = x - fixed.col * zoomed.scale;
  zoomed.origin_y = y - fixed.row * zoomed.scale;
  return zoomed;
}

FilmViewport PanFilmViewport(const FilmViewport& view, double dx, double dy) {
  FilmViewport moved = view;
  moved.origin_x += dx;
  moved.origin_y += dy;
  return moved;
}

FilmViewport KeepFilmInSight(const FilmViewport& view, int image_width, int image_height, int width,
                             int height) {
  // At least this many window pixels of the image (or all of it, when smaller) stay in the area.
  constexpr double kKept = 32.0;
  FilmViewport kept = view;
  const auto keep = [](double origin, double extent, double area) {
    const double margin = std::min({kKept, extent, area});
    // The image covers [origin - scale / 2, origin - scale / 2 + extent] in window pixels.
    return std::clamp(origin, margin - extent, area - margin);
  };
  kept.origin_x =
      keep(view.origin_x - 0.5 * view.scale, image_width * view.scale, width) + 0.5 * view.scale;
  kept.origin_y =
      keep(view.origin_y - 0.5 * view.scale, image_height * view.scale, height) + 0.5 * view.scale;
  return kept;
}

WindowPoint ImageToWindow(const FilmViewport& view, double col, double row) {
  return {view.origin_x + col * view.scale, view.origin_y + row * view.scale};
}

ImagePoint WindowToImage(const FilmViewport& view, double x, double y) {
  return {(x - view.origin_x) / view.scale, (y - view.origin_y) / view.scale};
}

}  // namespace backlaue
