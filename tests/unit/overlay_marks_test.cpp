// The overlay's marks laid out once: circle radii, label sizes and the spots kept, in points of
// any size, and the overlay file drawing exactly the circles and labels of that layout.
#include "film/overlay_marks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "film/overlay_drawing.h"
#include "image/film_contrast.h"
#include "platform/film_window.h"
#include "support/png_picture.h"
#include "support/small_silicon_film.h"

using namespace backlaue;

namespace {

namespace fs = std::filesystem;

OverlaySpot SpotAt(double col, double row, double percent, int h, int k, int l) {
  OverlaySpot s;
  s.col = col;
  s.row = row;
  s.percent = percent;
  s.h = h;
  s.k = k;
  s.l = l;
  return s;
}

TEST(OverlayMarks, RadiiAndLabelsScaleWithThePointAndFarSpotsAreLeftOut) {
  // Four spots well apart, one beyond the margin of the part shown, one just within it.
  const std::vector<OverlaySpot> spots = {
      SpotAt(100, 100, -1.0, 1, 1, 1),  SpotAt(300, 100, 0.0, 2, 0, 0),
      SpotAt(100, 300, 50.0, 2, 2, 0),  SpotAt(300, 300, 100.0, 3, 1, 1),
      SpotAt(-30, 200, 100.0, 4, 0, 0), SpotAt(-15, 200, 100.0, 4, 2, 0)};
  for (const double unit : {1.0, 2.5}) {
    OverlayFrame frame;
    frame.scale = unit;  // the image drawn `unit` times larger, so that the spots stay apart
    frame.unit = unit;
    frame.shown = {0.0, 0.0, 400.0 * unit, 400.0 * unit};
    frame.label_bounds = frame.shown;
    const OverlayMarks marks = LayOutOverlayMarks(spots, OverlayLabels::kAll, frame);
    ASSERT_EQ(marks.circles.size(), 5u) << unit;
    const double radii[] = {6, 3, 6, 9, 9};
    for (size_t i = 0; i < 5; ++i)
      EXPECT_DOUBLE_EQ(marks.circles[i].radius, radii[i] * unit) << unit << " " << i;
    EXPECT_DOUBLE_EQ(marks.circles[4].x, -15.0 * unit);
    // Every label that found room is its indices in a box of the screen's cells, beside its own
    // circle.
    ASSERT_GE(marks.labels.size(), 4u) << unit;
    for (const OverlayLabelMark& label : marks.labels) {
      EXPECT_EQ(label.text.size(), 5u);
      EXPECT_NEAR(label.box.x1 - label.box.x0, (5 * 8 + 2) * unit, 1e-9) << label.text;
      EXPECT_NEAR(label.box.y1 - label.box.y0, (16 + 2) * unit, 1e-9) << label.text;
      EXPECT_GE(label.box.x0, frame.label_bounds.x0);
    }
  }
}

// The orange of the circles, alone or blended with the grey of the film.
bool Orange(uint32_t p) {
  const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return r - b > 80 && g < 190 && r > g + 30;
}
// The light yellow of the labels' glyphs.
bool LabelYellow(uint32_t p) {
  const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return r > 200 && g > 190 && b < 170 && r - b > 80;
}

TEST(OverlayMarks, TheOverlayFileDrawsTheLayoutOfTheScreen) {
  const fs::path dir = fs::temp_directory_path() / ("backlaue_marks_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const LaueFilm film = SmallSiliconFilm();
  const FilmImage& image = film.film.image;
  const OverlayPicture picture{
      image,
      SmallSiliconCalibration(),
      AutoFilmContrast(image.pixels.data(), image.pixels.size()),
      SimulateOverlaySpots(SmallSiliconSource(), SmallSiliconCalibration(), 400, 300),
      {}};
  const fs::path out = dir / "o.png";
  ASSERT_TRUE(WriteOverlayPicture(picture, out).ok());
  const RgbPicture drawn = ReadPngPicture(out);
  fs::remove_all(dir);
  ASSERT_EQ(drawn.width, 400);

  // A 400 x 300 film: a point is a pixel of the file.
  OverlayFrame frame;
  frame.shown = {-0.5, -0.5, 399.5, 299.5};
  frame.label_bounds = frame.shown;
  const OverlayMarks marks = LayOutOverlayMarks(picture.simulated, picture.labels, frame);
  ASSERT_GT(marks.circles.size(), 20u);
  ASSERT_GT(marks.labels.size(), 10u);
  const auto at = [&drawn](double x, double y) {
    const int c = static_cast<int>(std::lround(x)), r = static_cast<int>(std::lround(y));
    return c >= 0 && r >= 0 && c < drawn.width && r < drawn.height
               ? drawn.pixels[static_cast<size_t>(r) * drawn.width + c]
               : 0u;
  };
  // Each circle's ring lies at its radius, on the four sides that are on the film.
  for (const OverlayCircle& c : marks.circles) {
    bool alone = true;  // no other circle comes inside this one
    for (const OverlayCircle& o : marks.circles) {
      if (&o != &c && std::hypot(o.x - c.x, o.y - c.y) < c.radius + o.radius + 2.0) alone = false;
    }
    for (const auto& [dx, dy] :
         {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const double x = c.x + dx * c.radius, y = c.y + dy * c.radius;
      if (x < 1 || y < 1 || x > 398 || y > 298) continue;
      EXPECT_TRUE(Orange(at(x, y))) << "ring of " << c.x << "," << c.y << " at " << x << "," << y;
      // Inside the ring, halfway to the centre, the film shows.
      if (alone) {
        EXPECT_FALSE(Orange(at(c.x + dx * c.radius / 2, c.y + dy * c.radius / 2)))
            << c.x << "," << c.y;
      }
    }
  }
  // Every glyph pixel of a label lies in a box of the layout, and every box holds glyphs.
  std::vector<int> glyphs(marks.labels.size(), 0);
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (!LabelYellow(drawn.pixels[static_cast<size_t>(y) * drawn.width + x])) continue;
      bool inside = false;
      for (size_t j = 0; j < marks.labels.size(); ++j) {
        const LabelBox& b = marks.labels[j].box;
        if (x >= b.x0 - 1 && x <= b.x1 + 1 && y >= b.y0 - 1 && y <= b.y1 + 1) {
          inside = true;
          ++glyphs[j];
        }
      }
      EXPECT_TRUE(inside) << "label pixel at " << x << "," << y
                          << " outside every label of the layout";
    }
  }
  for (size_t j = 0; j < glyphs.size(); ++j) EXPECT_GT(glyphs[j], 5) << marks.labels[j].text;
}

}  // namespace
