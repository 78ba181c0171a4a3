// Which simulated spots get their indices written beside them, and where, so that no two labels
// overlap, none covers another spot's mark and none leaves the image.
#include "film/overlay_labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace backlaue {

namespace {

int IndexSum(const OverlaySpot& s) { return std::abs(s.h) + std::abs(s.k) + std::abs(s.l); }

bool Overlap(const LabelBox& a, const LabelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool Inside(const LabelBox& box, const LabelBox& bounds) {
  return box.x0 >= bounds.x0 && box.x1 <= bounds.x1 && box.y0 >= bounds.y0 && box.y1 <= bounds.y1;
}

// The boxes that stand in the way, sorted into square cells of the bounds, so that a place is
// tried against the few boxes near it rather than against all.
class BoxGrid {
 public:
  BoxGrid(const LabelBox& bounds, double cell) : bounds_(bounds) {
    constexpr double kMostCells = 256.0;
    const double w = std::max(bounds.x1 - bounds.x0, 1e-9),
                 h = std::max(bounds.y1 - bounds.y0, 1e-9);
    cell_ = std::max({cell, w / kMostCells, h / kMostCells, 1e-9});
    columns_ = static_cast<int>(std::ceil(w / cell_));
    rows_ = static_cast<int>(std::ceil(h / cell_));
    cells_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
  }

  // Adds a box and returns its number; a box wholly outside the bounds is kept out of the cells.
  size_t Add(const LabelBox& box) {
    const size_t id = boxes_.size();
    boxes_.push_back(box);
    ForCells(box, [&](std::vector<size_t>& cell) { cell.push_back(id); });
    return id;
  }

  // Whether the box overlaps a box of the grid other than `except`.
  bool Blocked(const LabelBox& box, size_t except) const {
    bool blocked = false;
    ForCells(box, [&](const std::vector<size_t>& cell) {
      for (const size_t id : cell) blocked = blocked || (id != except && Overlap(box, boxes_[id]));
    });
    return blocked;
  }

 private:
  template <typename Cells, typename Fn>
  static void ForCellsOf(Cells& grid, const LabelBox& box, Fn fn) {
    if (!Overlap(box, grid.bounds_) && !Inside(box, grid.bounds_)) return;
    const auto index = [&](double v, double origin, int count) {
      return std::clamp(static_cast<int>(std::floor((v - origin) / grid.cell_)), 0, count - 1);
    };
    const int c0 = index(box.x0, grid.bounds_.x0, grid.columns_),
              c1 = index(box.x1, grid.bounds_.x0, grid.columns_);
    const int r0 = index(box.y0, grid.bounds_.y0, grid.rows_),
              r1 = index(box.y1, grid.bounds_.y0, grid.rows_);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c)
        fn(grid.cells_[static_cast<size_t>(r) * static_cast<size_t>(grid.columns_) + c]);
    }
  }
  template <typename Fn>
  void ForCells(const LabelBox& box, Fn fn) {
    ForCellsOf(*this, box, fn);
  }
  template <typename Fn>
  void ForCells(const LabelBox& box, Fn fn) const {
    ForCellsOf(*this, box, fn);
  }

  LabelBox bounds_;
  double cell_ = 1.0;
  int columns_ = 1, rows_ = 1;
  std::vector<std::vector<size_t>> cells_;
  std::vector<LabelBox> boxes_;
};

}  // namespace

bool OverlayHasIntensities(const std::vector<OverlaySpot>& spots) {
  return std::any_of(spots.begin(), spots.end(),
                     [](const OverlaySpot& s) { return s.percent >= 0.0; });
}

OverlayLabels NextOverlayLabels(OverlayLabels now, bool intensities) {
  switch (now) {
    case OverlayLabels::kAll:
      return intensities ? OverlayLabels::kStrongest : OverlayLabels::kLowIndex;
    case OverlayLabels::kStrongest:
      return OverlayLabels::kLowIndex;
    case OverlayLabels::kLowIndex:
      return OverlayLabels::kNone;
    case OverlayLabels::kNone:
      break;
  }
  return OverlayLabels::kAll;
}

std::vector<size_t> OverlayLabelOrder(const std::vector<OverlaySpot>& spots, OverlayLabels choice) {
  if (choice == OverlayLabels::kNone) return {};
  std::vector<size_t> order(spots.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const bool by_intensity = choice != OverlayLabels::kLowIndex && OverlayHasIntensities(spots);
  // Stable, so that equal spots keep the simulation's order and a picture is the same every time.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const OverlaySpot& p = spots[a];
    const OverlaySpot& q = spots[b];
    if (by_intensity && p.percent != q.percent) return p.percent > q.percent;
    if (IndexSum(p) != IndexSum(q)) return IndexSum(p) < IndexSum(q);
    return p.percent > q.percent;
  });
  if (choice != OverlayLabels::kAll && order.size() > kThinnedLabels) order.resize(kThinnedLabels);
  return order;
}

std::vector<LabelBox> OverlayLabelObstacles(const std::vector<LabelBox>& marks,
                                            std::vector<LabelRequest>& requests,
                                            OverlayLabels choice) {
  if (choice == OverlayLabels::kAll) return marks;
  std::vector<LabelBox> kept;
  kept.reserve(requests.size());
  for (LabelRequest& r : requests) {
    if (r.mark >= marks.size()) continue;
    kept.push_back(marks[r.mark]);
    r.mark = kept.size() - 1;
  }
  return kept;
}

std::vector<std::optional<LabelBox>> PlaceOverlayLabels(const std::vector<LabelRequest>& labels,
                                                        const std::vector<LabelBox>& marks,
                                                        const LabelBox& bounds, double gap) {
  std::vector<std::optional<LabelBox>> placed(labels.size());
  if (labels.empty()) return placed;
  double height = 0.0;
  for (const LabelRequest& l : labels) height = std::max(height, l.height);
  BoxGrid grid(bounds, 3.0 * height);
  for (const LabelBox& mark : marks) grid.Add(mark);
  for (size_t i = 0; i < labels.size(); ++i) {
    const LabelRequest& l = labels[i];
    if (!std::isfinite(l.x) || !std::isfinite(l.y)) continue;
    const double reach = l.radius + gap;
    // The places in the order tried: beside the mark, then at its corners, then over and under it.
    const double slant = reach * 0.7071;
    const double w = l.width, h = l.height;
    const std::array<LabelBox, 8> places{{
        {l.x + reach, l.y - h / 2, l.x + reach + w, l.y + h / 2},      // right
        {l.x - reach - w, l.y - h / 2, l.x - reach, l.y + h / 2},      // left
        {l.x + slant, l.y - slant - h, l.x + slant + w, l.y - slant},  // above right
        {l.x + slant, l.y + slant, l.x + slant + w, l.y + slant + h},  // below right
        {l.x - slant - w, l.y - slant - h, l.x - slant, l.y - slant},  // above left
        {l.x - slant - w, l.y + slant, l.x - slant, l.y + slant + h},  // below left
        {l.x - w / 2, l.y - reach - h, l.x + w / 2, l.y - reach},      // above
        {l.x - w / 2, l.y + reach, l.x + w / 2, l.y + reach + h},      // below
    }};
    for (const LabelBox& box : places) {
      // Kept apart from the others too, side by side by half a line, so that two labels never
      // read as one.
      const double side = std::max(gap, l.height / 2);
      const LabelBox room{box.x0 - side, box.y0 - gap, box.x1 + side, box.y1 + gap};
      if (!Inside(box, bounds) || grid.Blocked(room, l.mark < marks.size() ? l.mark : SIZE_MAX))
        continue;
      placed[i] = box;
      grid.Add(box);
      break;
    }
  }
  return placed;
}

}  // namespace backlaue
