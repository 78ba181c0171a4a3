// The simulated spots over the film view's picture, as film/overlay_marks.h lays them out.
#include "ui/film_overlay_marks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/rgb_canvas.h"

namespace backlaue {

namespace {

// Paints the simulated spots' layout into the picture. DrawOverlayMarks describes the visible area
// and the image's edges in window pixels, hands them with the spots to LayOutOverlayMarks, and
// draws the circles and labels it gets back. Places stay doubles until Round takes them to the
// nearest pixel at the moment of drawing. The circles are drawn before the labels, so that no
// circle crosses a text.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// The text with a one-pixel outline all round, so that it stands out from any grey.
void DrawOutlinedText(RgbPicture& picture, int x, int y, const std::string& text) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) DrawText(picture, x + dx, y + dy, text, kOverlayLabelOutline);
    }
  }
  DrawText(picture, x, y, text, kOverlayLabelColour);
}

}  // namespace

void DrawOverlayMarks(RgbPicture& picture, int area_height, const FilmViewport& view,
                      int image_width, int image_height, const std::vector<OverlaySpot>& spots,
                      OverlayLabels choice, uint32_t colour) {
  static_assert(kGlyphWidth == kOverlayLabelCellWidth && kGlyphHeight == kOverlayLabelCellHeight,
                "a label's cell is a glyph of the screen");
  OverlayFrame frame;
  frame.scale = view.scale;
  frame.origin_x = view.origin_x;
  frame.origin_y = view.origin_y;
  frame.whole_units = true;
  frame.shown = {0.0, 0.0, static_cast<double>(picture.width), static_cast<double>(area_height)};
  // Pixel centres have whole image coordinates, so the image's edges lie half a pixel beyond the
  // first and last of them: a width of 100 runs from -0.5 to 99.5.
  const WindowPoint top_left = ImageToWindow(view, -0.5, -0.5);
  const WindowPoint bottom_right = ImageToWindow(view, image_width - 0.5, image_height - 0.5);
  frame.label_bounds = {std::max(0.0, top_left.x), std::max(0.0, top_left.y),
                        std::min(static_cast<double>(picture.width), bottom_right.x),
                        std::min(static_cast<double>(area_height), bottom_right.y)};
  const OverlayMarks marks = LayOutOverlayMarks(spots, choice, frame);
  for (const OverlayCircle& c : marks.circles)
    DrawCircle(picture, Round(c.x), Round(c.y), Round(c.radius), colour);
  const int halo = static_cast<int>(kOverlayLabelHalo);
  for (const OverlayLabelMark& label : marks.labels) {
    // The text starts a halo inside the corner of its box, which leaves the outline room there.
    DrawOutlinedText(picture, Round(label.box.x0) + halo, Round(label.box.y0) + halo, label.text);
  }
}

}  // namespace backlaue
