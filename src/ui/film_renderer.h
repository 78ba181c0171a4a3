// Draws a film session into the film view's true-colour picture: the film at the view's zoom, the
// beam centre, the spots found, the simulated spots, the residuals, the histogram, the status
// line, and the help or the setting angles over them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/film_window.h"
#include "ui/film_histogram_panel.h"
#include "ui/film_picture.h"
#include "ui/film_session.h"
#include "ui/film_viewport.h"

namespace backlaue {

// The status line at the foot of the window, in window pixels.
inline constexpr int kFilmStatusHeight = 20;
// How near (window pixels) the pointer names a simulated reflection.
inline constexpr double kFilmPointerReach = 6.0;

// What the view shows beside the session.
struct FilmScreen {
  FilmViewport view;
  bool help = false;
  bool histogram = false;
  bool angles = false;   // the setting angles in a box over the film
  bool turning = false;  // turn mode: drags and arrows turn the orientation
  int pointer_x = -1, pointer_y = -1;
  std::string left;  // the message, the progress of the work, or what is being typed
};

// A square of the picture, in window pixels.
struct FilmSquare {
  int left = 0, top = 0, size = 0;
};

class FilmRenderer {
 public:
  // Where the stereogram stands: the top right corner of the film's area.
  static FilmSquare StereogramSquare(int picture_width, int area_height) {
    const int size = std::max(1, std::min({360, area_height / 2, picture_width / 3}));
    return {std::max(0, picture_width - size - 8), 8, size};
  }
  // The rows of the picture the film takes: all but the status line.
  static int AreaHeight(int picture_height) {
    return std::max(1, picture_height - kFilmStatusHeight);
  }

  // Every pixel is drawn again each time: the film over the area, the status line below it.
  void Draw(const FilmSession& session, const FilmScreen& screen, RgbPicture& picture);

 private:
  FilmPyramid pyramid_;
  uint64_t pyramid_serial_ = UINT64_MAX;  // the session's image the pyramid was made of
  FilmHistogramPanel histogram_panel_;
};

}  // namespace backlaue
