// The edits of the film view that U undoes, the latest last: spots added, removed or found
// anew, and the beam centre moved.
#include "ui/film_edits.h"

#include <algorithm>
#include <utility>

namespace backlaue {

void FilmEditHistory::Added() { Push({FilmEditKind::kAdd, 0, {}, {}, {}}); }

void FilmEditHistory::Removed(std::size_t position, const FilmSpot& spot) {
  Push({FilmEditKind::kRemove, position, spot, {}, {}});
}

void FilmEditHistory::CentreMoved(const FilmCalibration& before) {
  Push({FilmEditKind::kCentre, 0, {}, before, {}});
}

void FilmEditHistory::SpotsReplaced(std::vector<FilmSpot> before) {
  Push({FilmEditKind::kSpots, 0, {}, {}, std::move(before)});
}

void FilmEditHistory::Push(Edit edit) {
  kept_spots_ += edit.spots.size();
  edits_.push_back(std::move(edit));
  // The latest edit is always kept, however many spots it holds.
  while (edits_.size() > 1 && (edits_.size() > kMostFilmEdits || kept_spots_ > kMostUndoneSpots)) {
    kept_spots_ -= edits_.front().spots.size();
    edits_.pop_front();
  }
}

std::optional<FilmEditKind> FilmEditHistory::Undo(std::vector<FilmSpot>& spots,
                                                  FilmCalibration& calibration) {
  if (edits_.empty()) return std::nullopt;
  Edit edit = std::move(edits_.back());
  edits_.pop_back();
  kept_spots_ -= edit.spots.size();
  switch (edit.kind) {
    case FilmEditKind::kAdd:
      if (!spots.empty()) spots.pop_back();
      break;
    case FilmEditKind::kRemove:
      spots.insert(
          spots.begin() + static_cast<std::ptrdiff_t>(std::min(edit.position, spots.size())),
          edit.spot);
      break;
    case FilmEditKind::kCentre:
      calibration = edit.calibration;
      break;
    case FilmEditKind::kSpots:
      spots = std::move(edit.spots);
      break;
  }
  return edit.kind;
}

}  // namespace backlaue
