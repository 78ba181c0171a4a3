// Which simulated spots get their indices written beside them, and where, so that no two labels
// overlap, none covers another spot's mark and none leaves the image.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "film/overlay_spots.h"

namespace backlaue {

// The labels drawn: every one that finds room, those of the strongest spots, those of the
// lowest indices, or none.
enum class OverlayLabels { kAll, kStrongest, kLowIndex, kNone };

// How many labels the thinned choices keep.
inline constexpr size_t kThinnedLabels = 30;

// True when the spots carry intensities (a material was given).
bool OverlayHasIntensities(const std::vector<OverlaySpot>& spots);

// The choice after `now` in the cycle all, strongest, lowest index, none. Without intensities
// the strongest are the lowest indices again, so that step is left out.
OverlayLabels NextOverlayLabels(OverlayLabels now, bool intensities);

// The spots whose labels are offered, in the order they claim room: the strongest first (the
// lowest |h| + |k| + |l| first for kLowIndex or without intensities). The thinned choices keep
// the first kThinnedLabels; kNone offers none.
std::vector<size_t> OverlayLabelOrder(const std::vector<OverlaySpot>& spots, OverlayLabels choice);

// A rectangle of the drawing, x0 <= x1 and y0 <= y1.
struct LabelBox {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// A label to place beside its mark, a circle of `radius` about (x, y); the text takes
// width x height. `mark` is the index of that circle among the marks, which the label may touch.
struct LabelRequest {
  double x = 0.0, y = 0.0, radius = 0.0;
  double width = 0.0, height = 0.0;
  size_t mark = static_cast<size_t>(-1);
};

// The marks the labels keep clear of: all of them when every label is drawn, so that no label
// hides a spot; for the thinned choices only those of the labelled spots, so that their labels
// find room on a crowded film. The requests' `mark` are renumbered to match.
std::vector<LabelBox> OverlayLabelObstacles(const std::vector<LabelBox>& marks,
                                            std::vector<LabelRequest>& requests,
                                            OverlayLabels choice);

// Places the labels in the order given, each beside its own mark, `gap` away: to the right, else
// to the left, at one of its corners, above or below. A label is left out (nullopt) when every
// place leaves `bounds`, comes within `gap` (side by side: half its height) of a label placed
// before it or of one of the other `marks`.
std::vector<std::optional<LabelBox>> PlaceOverlayLabels(const std::vector<LabelRequest>& labels,
                                                        const std::vector<LabelBox>& marks,
                                                        const LabelBox& bounds, double gap);

}  // namespace backlaue
