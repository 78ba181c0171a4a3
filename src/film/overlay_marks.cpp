// The marks of the simulated spots, one drawing for the screen, the overlay files and the report.
#include "film/overlay_marks.h"

#include <algorithm>
#include <cmath>

namespace backlaue {

namespace {

constexpr double kShownMargin = 20.0;  // points beyond the part shown within which a spot is kept

std::string IndexText(const OverlaySpot& s) {
  return std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l);
}

}  // namespace

// A negative percent marks a spot without intensities and gives the fixed radius 6. Otherwise the
// clamped percent adds up to 6 points to a base of 3: 0 gives 3, 50 gives 6 and 100 gives 9.
int OverlayCircleRadius(const OverlaySpot& spot) {
  return spot.percent < 0 ? 6
                          : 3 + static_cast<int>(std::lround(
                                    6.0 * std::clamp(spot.percent, 0.0, 100.0) / 100.0));
}

OverlayMarks LayOutOverlayMarks(const std::vector<OverlaySpot>& spots, OverlayLabels choice,
                                const OverlayFrame& frame) {
  OverlayMarks out;
  const double u = frame.unit, margin = kShownMargin * u;
  // The circles, and the box of each ring's outer edge, which the labels keep clear of.
  std::vector<size_t> circle_of(spots.size(), SIZE_MAX);
  std::vector<LabelBox> marks;
  for (size_t i = 0; i < spots.size(); ++i) {
    double x = frame.origin_x + frame.scale * spots[i].col,
           y = frame.origin_y + frame.scale * spots[i].row;
    if (frame.whole_units) {
      x = static_cast<double>(std::lround(x));
      y = static_cast<double>(std::lround(y));
    }
    // The test uses the centre alone, so the margin keeps a spot just outside whose circle still
    // reaches into view. A skipped spot keeps SIZE_MAX in circle_of, which later drops its label
    // as well.
    if (x < frame.shown.x0 - margin || y < frame.shown.y0 - margin || x > frame.shown.x1 + margin ||
        y > frame.shown.y1 + margin) {
      continue;
    }
    const double radius = OverlayCircleRadius(spots[i]) * u,
                 edge = radius + 0.5 * kOverlayRingWidth * u;
    // Taken before the push, so it is the index of the circle about to be added. Circles and marks
    // grow together, and one index serves both.
    circle_of[i] = out.circles.size();
    out.circles.push_back({x, y, radius});
    marks.push_back({x - edge, y - edge, x + edge, y + edge});
  }
  std::vector<LabelRequest> requests;
  std::vector<std::string> texts;
  for (const size_t i : OverlayLabelOrder(spots, choice)) {
    const size_t mark = circle_of[i];
    if (mark == SIZE_MAX) continue;
    texts.push_back(IndexText(spots[i]));
    const OverlayCircle& c = out.circles[mark];
    // "1 0 -2" has 6 characters, so its box is 6 * 8 + 2 = 50 points wide and 18 high, outline
    // included.
    requests.push_back({c.x, c.y, c.radius,
                        (static_cast<double>(texts.back().size()) * kOverlayLabelCellWidth +
                         2.0 * kOverlayLabelHalo) *
                            u,
                        (kOverlayLabelCellHeight + 2.0 * kOverlayLabelHalo) * u, mark});
  }
  const std::vector<LabelBox> obstacles = OverlayLabelObstacles(marks, requests, choice);
  const auto boxes =
      PlaceOverlayLabels(requests, obstacles, frame.label_bounds, kOverlayLabelGap * u);
  // boxes[j] answers requests[j], which was pushed in step with texts[j]. An empty entry is a
  // label that found no room.
  for (size_t j = 0; j < boxes.size(); ++j) {
    if (boxes[j]) out.labels.push_back({std::move(texts[j]), *boxes[j]});
  }
  return out;
}

}  // namespace backlaue
