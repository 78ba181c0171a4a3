// The marks of the simulated spots, one drawing for the screen, the overlay files and the report:
// a circle about each spot, larger for a stronger one, and the labels "h k l" that find room
// beside them. Sizes are in points, a point being a window pixel on the screen; each medium
// says how large a point is in its drawing and strokes the marks laid out here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "film/overlay_labels.h"
#include "film/overlay_spots.h"

namespace backlaue {

inline constexpr uint32_t kOverlayColour = 0xFFA020u;
inline constexpr uint32_t kOverlayLabelColour = 0xFFE070u;
inline constexpr uint32_t kOverlayLabelOutline = 0x000000u;
// A character of a label takes a cell of this many points, as the screen's font does; its dark
// outline reaches kOverlayLabelHalo beyond it, so that it reads on light and dark film alike.
inline constexpr double kOverlayLabelCellWidth = 8.0;
inline constexpr double kOverlayLabelCellHeight = 16.0;
inline constexpr double kOverlayLabelHalo = 1.0;
inline constexpr double kOverlayLabelGap =
    3.0;  // points between a circle and its label, and between labels
inline constexpr double kOverlayRingWidth = 1.0;  // points: the line of a circle
// Page points (1/72 inch) to a point of the marks on paper: a screen pixel at 96 dots per inch.
inline constexpr double kOverlayPagePoint = 0.75;

// The radius of a spot's circle in points: larger for stronger spots.
int OverlayCircleRadius(const OverlaySpot& spot);

// Where the image lies in a drawing: the image's pixel (c, r) at (origin_x + scale c,
// origin_y + scale r), and `unit` drawing units to a point.
struct OverlayFrame {
  double scale = 1.0;
  double origin_x = 0.0, origin_y = 0.0;
  double unit = 1.0;
  bool whole_units = false;  // the centres on whole drawing units (the pixels of a screen)
  LabelBox shown;            // the part of the drawing shown: spots well outside it are left out
  LabelBox label_bounds;     // the labels stay inside these
};

struct OverlayCircle {
  double x = 0.0, y = 0.0, radius = 0.0;  // drawing units
};

// A label's text and the box it takes with its outline; its first character's cell starts
// kOverlayLabelHalo points inside the box's top left corner.
struct OverlayLabelMark {
  std::string text;
  LabelBox box;
};

struct OverlayMarks {
  std::vector<OverlayCircle> circles;
  std::vector<OverlayLabelMark> labels;
};

// The circles of the spots within a margin of frame.shown and the labels of `choice` that find
// room inside frame.label_bounds, clear of one another and of the circles.
OverlayMarks LayOutOverlayMarks(const std::vector<OverlaySpot>& spots, OverlayLabels choice,
                                const OverlayFrame& frame);

}  // namespace backlaue
