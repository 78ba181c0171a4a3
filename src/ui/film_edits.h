// The edits of the film view that U undoes, the latest last: spots added, removed or found
// anew, and the beam centre moved.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "image/film_calibration.h"
#include "image/spot_search.h"

namespace backlaue {

enum class FilmEditKind { kAdd, kRemove, kCentre, kSpots };

// The oldest edits are forgotten beyond this many, or when the spot lists kept for undoing
// searches would hold more spots than this.
inline constexpr std::size_t kMostFilmEdits = 100;
inline constexpr std::size_t kMostUndoneSpots = 2000000;

class FilmEditHistory {
 public:
  void Added();  // one spot put at the end of the list
  void Removed(std::size_t position, const FilmSpot& spot);
  void CentreMoved(const FilmCalibration& before);
  void SpotsReplaced(std::vector<FilmSpot> before);
  bool empty() const { return edits_.empty(); }
  std::size_t size() const { return edits_.size(); }

  // Puts spots and calibration back as they were before the latest edit and says what it was;
  // nullopt when nothing is left to undo. After kCentre the spots' film coordinates are those of
  // the other calibration: the caller places them again.
  std::optional<FilmEditKind> Undo(std::vector<FilmSpot>& spots, FilmCalibration& calibration);

 private:
  struct Edit {
    FilmEditKind kind = FilmEditKind::kAdd;
    std::size_t position = 0;
    FilmSpot spot;
    FilmCalibration calibration;
    std::vector<FilmSpot> spots;
  };
  void Push(Edit edit);

  std::deque<Edit> edits_;
  std::size_t kept_spots_ = 0;  // in the lists of kSpots edits
};

}  // namespace backlaue
