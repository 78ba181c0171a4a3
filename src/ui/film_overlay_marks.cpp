// The simulated spots over the film view's picture: a circle each, and the labels that find room
// beside them in light text with a dark outline, readable on light and dark film alike.
#include "ui/film_overlay_marks.h"

#include <algorithm>
#include <cmath>

#include "platform/rgb_canvas.h"

namespace {

constexpr int kLabelGap = 3;  // window pixels between a circle and its label, and between labels

std::string IndexText(const OverlaySpot& s) {
  return std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l);
}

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

int OverlayCircleRadius(const OverlaySpot& spot) {
  return spot.percent < 0 ? 6 : 3 + static_cast<int>(std::lround(6.0 * std::clamp(spot.percent, 0.0, 100.0) / 100.0));
}

void DrawOverlayMarks(RgbPicture& picture, int area_height, const FilmViewport& view, int image_width,
                      int image_height, const std::vector<OverlaySpot>& spots, OverlayLabels choice) {
  // The spots near enough to the area to show, with their window places and circles.
  constexpr int kMargin = 20;
  std::vector<size_t> shown_of(spots.size(), SIZE_MAX);
  std::vector<LabelBox> marks;
  std::vector<WindowPoint> places;
  for (size_t i = 0; i < spots.size(); ++i) {
    const WindowPoint w = ImageToWindow(view, spots[i].col, spots[i].row);
    const int x = static_cast<int>(std::lround(w.x)), y = static_cast<int>(std::lround(w.y));
    if (x < -kMargin || y < -kMargin || x > picture.width + kMargin || y > area_height + kMargin) continue;
    const int radius = OverlayCircleRadius(spots[i]);
    DrawCircle(picture, x, y, radius, kOverlayColour);
    shown_of[i] = marks.size();
    marks.push_back({x - radius - 0.5, y - radius - 0.5, x + radius + 0.5, y + radius + 0.5});
    places.push_back({static_cast<double>(x), static_cast<double>(y)});
  }
  std::vector<LabelRequest> requests;
  std::vector<std::string> texts;
  for (const size_t i : OverlayLabelOrder(spots, choice)) {
    const size_t mark = shown_of[i];
    if (mark == SIZE_MAX) continue;
    texts.push_back(IndexText(spots[i]));
    // The text's cells and the outline round them.
    const double width = static_cast<double>(texts.back().size()) * kGlyphWidth + 2.0;
    requests.push_back({places[mark].x, places[mark].y, static_cast<double>(OverlayCircleRadius(spots[i])), width,
                        kGlyphHeight + 2.0, mark});
  }
  const WindowPoint top_left = ImageToWindow(view, -0.5, -0.5);
  const WindowPoint bottom_right = ImageToWindow(view, image_width - 0.5, image_height - 0.5);
  const LabelBox bounds{std::max(0.0, top_left.x), std::max(0.0, top_left.y),
                        std::min(static_cast<double>(picture.width), bottom_right.x),
                        std::min(static_cast<double>(area_height), bottom_right.y)};
  const std::vector<LabelBox> obstacles = OverlayLabelObstacles(marks, requests, choice);
  const auto boxes = PlaceOverlayLabels(requests, obstacles, bounds, kLabelGap);
  for (size_t j = 0; j < boxes.size(); ++j) {
    if (!boxes[j]) continue;
    DrawOutlinedText(picture, static_cast<int>(std::lround(boxes[j]->x0)) + 1,
                     static_cast<int>(std::lround(boxes[j]->y0)) + 1, texts[j]);
  }
}
