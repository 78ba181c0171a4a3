// Where the film image lies in the film view's window: zoom and pan, and the mapping both ways.
#pragma once

namespace backlaue {

// Window x of image column c is origin_x + c * scale (pixel centres at integer coordinates);
// likewise for rows.
struct FilmViewport {
  double scale = 1.0;  // window pixels per image pixel
  double origin_x = 0.0;
  double origin_y = 0.0;
};

inline constexpr double kSmallestFilmScale = 1.0 / 64.0;
inline constexpr double kLargestFilmScale = 64.0;

// The whole image centred in a window area of width x height, as large as it fits.
FilmViewport FitFilmViewport(int image_width, int image_height, int width, int height);
// Zoomed by factor about the window point (x, y), which keeps the image point under it; the
// scale stays within kSmallestFilmScale and kLargestFilmScale.
FilmViewport ZoomFilmViewport(const FilmViewport& view, double factor, double x, double y);
// Moved by (dx, dy) window pixels.
FilmViewport PanFilmViewport(const FilmViewport& view, double dx, double dy);
// Moved back, when needed, so that a part of the image of image_width x image_height pixels stays
// in the window area of width x height: however far the film is dragged, it is not lost, and
// window coordinates stay small numbers.
FilmViewport KeepFilmInSight(const FilmViewport& view, int image_width, int image_height, int width,
                             int height);

struct WindowPoint {
  double x = 0.0, y = 0.0;
};
struct ImagePoint {
  double col = 0.0, row = 0.0;
};
WindowPoint ImageToWindow(const FilmViewport& view, double col, double row);
ImagePoint WindowToImage(const FilmViewport& view, double x, double y);

}  // namespace backlaue
