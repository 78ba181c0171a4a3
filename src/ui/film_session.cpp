// The film session: the image, its calibration, spots, contrast, crystal, the orientations found
// and refined, and the commands on them, apart from any window.
#include "ui/film_session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <system_error>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"
#include "film/calibration_file.h"
#include "film/film_crystal.h"
#include "image/dark_spots.h"
#include "image/spots_table.h"
#include "print/film_report.h"
#include "simulation/simulate.h"
#include "solutions/setting_angle_errors.h"

namespace backlaue {

namespace {

// Holds the state behind the film view and carries out its commands, which report through
// message_. Searching, indexing and refining run in two halves: a method such as IndexWork packs
// the inputs into a FilmWork, whose run computes the result, and the function that run returns
// hands it to a method such as TakeIndex. An edit of the spots or the centre drops the results
// computed from them. A change of orientation goes through OrientationMoved, which renews the
// simulated spots, matches, zones and poles. Flags note which files Save has to write.
constexpr int kSnapRadius = 8;  // image pixels around a click searched for the spot's centre

// The crystal as the last-crystal file writes it, less the line ends, so that it fits into a
// message. TakeKeptCrystal also compares crystals by this text: two that are written alike count
// as the same.
std::string CrystalText(const CrystalDefinition& crystal) {
  std::string text = FormatLastCrystal(crystal);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Gives an uncertainty for a refined parameter alone; the other states are named in brackets. With
// four decimals a fixed value of 3 reads "3.0000 (fixed)".
std::string ValueText(const RefinedParameter& p, int decimals) {
  switch (p.state) {
    case ParameterState::kRefined:
      return FixedText(p.value, decimals) + " +- " + FixedText(p.sigma, decimals);
    case ParameterState::kUndetermined:
      return FixedText(p.value, decimals) + " (not determined)";
    case ParameterState::kFixed:
      break;
  }
  return FixedText(p.value, decimals) + " (fixed)";
}

// The spots found with a simulated spot within reach_px pixels, through a grid of cells at least
// that wide and about as many as the simulated spots, so that each spot found looks at its own
// cell and the eight round it.
int MatchedSpots(const std::vector<FilmSpot>& found, const std::vector<OverlaySpot>& simulated,
                 double reach_px) {
  // Written as a negation so that a NaN reach is turned away too.
  if (found.empty() || simulated.empty() || !(reach_px > 0.0)) return 0;
  double c0 = INFINITY, r0 = INFINITY, c1 = -INFINITY, r1 = -INFINITY;
  size_t finite = 0;
  // Spots without a finite place are left out here and again when the cells are filled: they would
  // spoil the bounds, and their cell numbers could not be converted to int.
  for (const OverlaySpot& s : simulated) {
    if (!std::isfinite(s.col) || !std::isfinite(s.row)) continue;
    c0 = std::min(c0, s.col);
    c1 = std::max(c1, s.col);
    r0 = std::min(r0, s.row);
    r1 = std::max(r1, s.row);
    ++finite;
  }
  if (finite == 0) return 0;
  // The square root is the side that gives about one cell per spot: 400 spots over 1000 x 1000
  // pixels make it 50, hence 20 x 20 cells. The added 1.0 keeps the area above zero when the spots
  // share a row, a column or a place.
  const double side = std::max(
      reach_px, std::sqrt((c1 - c0 + 1.0) * (r1 - r0 + 1.0) / static_cast<double>(finite)));
  const int columns = static_cast<int>(std::floor((c1 - c0) / side)) + 1;
  const int rows = static_cast<int>(std::floor((r1 - r0) / side)) + 1;
  std::vector<std::vector<size_t>> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (size_t i = 0; i < simulated.size(); ++i) {
    if (!std::isfinite(simulated[i].col) || !std::isfinite(simulated[i].row)) continue;
    const int c = std::min(columns - 1, static_cast<int>((simulated[i].col - c0) / side));
    const int r = std::min(rows - 1, static_cast<int>((simulated[i].row - r0) / side));
    cells[static_cast<size_t>(r) * columns + c].push_back(i);
  }
  const double reach2 = reach_px * reach_px;
  int matched = 0;
  for (const FilmSpot& f : found) {
    if (!std::isfinite(f.col) || !std::isfinite(f.row)) continue;
    const double fc = std::floor((f.col - c0) / side), fr = std::floor((f.row - r0) / side);
    // Compared as doubles, before the casts, because a spot far off the grid could overflow an
    // int. One cell outside the grid on either side is let through, since its neighbours inside
    // may hold a spot within reach.
    if (fc < -1.0 || fr < -1.0 || fc > columns || fr > rows) continue;
    bool near = false;
    for (int r = static_cast<int>(fr) - 1; r <= static_cast<int>(fr) + 1 && !near; ++r) {
      for (int c = static_cast<int>(fc) - 1; c <= static_cast<int>(fc) + 1 && !near; ++c) {
        if (r < 0 || c < 0 || r >= rows || c >= columns) continue;
        for (const size_t i : cells[static_cast<size_t>(r) * columns + c]) {
          const double dc = simulated[i].col - f.col, dr = simulated[i].row - f.row;
          if (dc * dc + dr * dr <= reach2) {
            near = true;
            break;
          }
        }
      }
    }
    // A spot found counts once however many simulated spots are near it, but two spots found may
    // both count through the same simulated one.
    matched += near;
  }
  return matched;
}

std::string AxisLabel(const ZoneAxis& a) {
  return "[" + std::to_string(a.u) + " " + std::to_string(a.v) + " " + std::to_string(a.w) + "]";
}

MatrixOrientation MatrixOf(const math::Mat3d& u) {
  MatrixOrientation matrix;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) matrix.u[i][j] = u[i][j];
  }
  return matrix;
}

std::string IndexLabel(const OverlaySpot& s) {
  return std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l);
}

// What the status line says when N has chosen the labels.
std::string OverlayLabelsMessage(OverlayLabels choice, bool intensities) {
  const std::string thinned = std::to_string(kThinnedLabels);
  switch (choice) {
    case OverlayLabels::kAll:
      return "Labels: every spot where there is room (N thins them)";
    case OverlayLabels::kStrongest:
      return "Labels: the " + thinned + " strongest spots";
    case OverlayLabels::kLowIndex:
      // Without intensities there is no ranking by strength, so the message gives that as the
      // reason.
      return "Labels: the " + thinned + " spots of lowest index" +
             (intensities ? "" : " (no material: no intensities to rank by)");
    case OverlayLabels::kNone:
      break;
  }
  return "Labels hidden (N shows them again)";
}

}  // namespace

// Does both halves of a work in one call: computes, then applies the result to the session. An
// empty optional, which IndexWork and RefineWork return when they refuse, does nothing, and so
// does a run that returns an empty function.
void RunFilmWork(FilmSession& session, const std::optional<FilmWork>& work,
                 const FilmWorkControl& control) {
  if (!work) return;
  const auto take = work->run(control);
  if (take) take(session);
}

// The contrast is computed from in_, because inputs has been moved from by then; this relies on
// in_ being declared before contrast_ in the class. The body takes the lock, places the spots,
// composes the opening message and then looks for a kept crystal and orientation.
FilmSession::FilmSession(FilmViewInputs inputs)
    : in_(std::move(inputs)),
      contrast_(AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size())) {
  // A lock handed in is used as it is; otherwise one is taken here for the image's path. The reset
  // then drops the moved-from lock, so that the session holds its lock in one place.
  lock_ = in_.lock ? std::move(*in_.lock) : SpotsLock::Take(in_.image_path);
  in_.lock.reset();
  read_only_ = lock_.state() == SpotsLockState::kTaken;
  // The pixels are what was measured: a table kept under another calibration is placed anew.
  spots_dirty_ = PlaceSpotsOnFilm(in_.spots, in_.calibration);
  message_ = in_.spots.empty()
                 ? "S finds the spots; H shows every key"
                 : std::to_string(in_.spots.size()) + " spots read back; H shows every key";
  if (read_only_) {
    message_ = "read-only: another film view holds " +
               FilmSpotsPath(in_.image_path).filename().string() +
               " (nothing of this view is kept); " + message_;
  } else if (lock_.state() == SpotsLockState::kUnavailable) {
    message_ = lock_.problem() + ": another view could write these spots too; " + message_;
  }
  // This has to follow the opening message, because it appends its notes to message_. It may also
  // create the overlay or orient it, so the overlay is tested after it.
  TakeKeptCrystal();
  if (in_.overlay) OrientationMoved();
}

// Hands out the refinement that TakeKeptCrystal prepared, once. A moved-from optional still counts
// as holding a value, so the reset is what makes the next call return none.
std::optional<FilmWork> FilmSession::TakeStartWork() {
  std::optional<FilmWork> work = std::move(start_work_);
  start_work_.reset();
  return work;
}

// Pixel c reaches from c - 0.5 up to, but not including, c + 0.5. On an image 100 pixels wide a
// column of 99.4 is on it and 99.5 is off.
bool FilmSession::OnImage(const ImagePoint& at) const {
  return at.col >= -0.5 && at.row >= -0.5 && at.col < in_.image.width - 0.5 &&
         at.row < in_.image.height - 0.5;
}

// Assigning the result of AutoFilmContrast replaces the whole of contrast_, so the log and
// inversion choices, held apart in log_scale_ and invert_, are put back after it.
void FilmSession::KeepContrastChoices() {
  contrast_.log_scale = log_scale_;
  contrast_.invert = invert_;
}

void FilmSession::AutoContrast() {
  contrast_ = AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size());
  KeepContrastChoices();
  message_ = "Limits at 0.5 % and 99.8 % of the pixels";
}

// Moves the limit by 5 % of the present range, so that the steps adapt to it: with limits 100 and
// 200 a step up gives 105, and the next, on a range of 95, gives 109.75. Just the sign of
// direction counts, and zero moves up.
void FilmSession::MoveBlackLimit(int direction) {
  const float range = contrast_.white - contrast_.black;
  contrast_.black += (direction < 0 ? -0.05f : 0.05f) * range;
  if (contrast_.black >= contrast_.white) contrast_.black = contrast_.white - 0.01f * range;
  contrast_.automatic = false;
  message_ = "Black limit " + FilmContrastValueText(contrast_, contrast_.black) +
             "; C for the automatic contrast";
}

// The counterpart of MoveBlackLimit, with the black limit fixed: from 100 and 200 a step down
// gives 195. The range is taken before the move, so a step up and one down do not quite cancel:
// 205, then 199.75.
void FilmSession::MoveWhiteLimit(int direction) {
  const float range = contrast_.white - contrast_.black;
  contrast_.white += (direction < 0 ? -0.05f : 0.05f) * range;
  if (contrast_.white <= contrast_.black) contrast_.white = contrast_.black + 0.01f * range;
  contrast_.automatic = false;
  message_ = "White limit " + FilmContrastValueText(contrast_, contrast_.white) +
             "; C for the automatic contrast";
}

// Writes the choice to log_scale_ as well as to contrast_, so that KeepContrastChoices can restore
// it when the limits are computed anew.
void FilmSession::ToggleLogScale() {
  log_scale_ = contrast_.log_scale = !contrast_.log_scale;
  message_ = log_scale_ ? "Log scale" : "Linear scale";
}

void FilmSession::ToggleInvertedGrey() {
  invert_ = contrast_.invert = !contrast_.invert;
  message_ = invert_ ? "Inverted grey: bright spots dark" : "Grey not inverted";
}

// Rewrites the pixels in place, so what depends on them is renewed: the new image serial makes the
// renderer rebuild its pyramid, and the limits are computed again. The choice belongs to the
// calibration, which is therefore marked for writing. The spots already found stay until the next
// search.
void FilmSession::ToggleDarkSpots() {
  in_.calibration.dark_spots = !in_.calibration.dark_spots;
  InvertFilmImage(in_.image);
  ++image_serial_;
  contrast_ = AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size());
  KeepContrastChoices();
  calibration_dirty_ = true;
  ++edit_serial_;
  message_ = in_.calibration.dark_spots ? "Dark spots: the image is inverted; S finds them"
                                        : "Bright spots: the image as it is; S finds them";
}

FilmWork FilmSession::FindSpotsWork() {
  // The image goes into the work by address and not as a copy, so the session must outlive the
  // work and its pixels must not be rewritten, as ToggleDarkSpots does, while it runs. The
  // calibration and the settings are copies.
  const FilmImage* image = &in_.image;
  const FilmCalibration calibration = in_.calibration;
  const SpotSearchSettings settings = in_.search;
  message_ = "Searching for spots at " + FixedText(in_.search.threshold, 1) + " sigma...";
  return {"Searching for spots", [image, calibration, settings](const FilmWorkControl& control) {
            const std::atomic<bool>* stop = control.stop;
            // std::function needs a callable that can be copied; the shared pointer allows that
            // without copying the result. TakeSpots moves the spots out of it, so the returned
            // function is good for one use.
            auto result = std::make_shared<Result<SpotSearchResult>>(
                FindSpots(*image, calibration, settings,
                          stop ? SpotSearchStop([stop] { return stop->load(); }) : nullptr));
            return std::function<void(FilmSession&)>(
                [result](FilmSession& session) { session.TakeSpots(*result); });
          }};
}

// The threshold is held between the smallest and the largest allowed. The search is started even
// when a step against a limit left the threshold as it was.
FilmWork FilmSession::ChangeThreshold(int direction) {
  in_.search.threshold =
      std::clamp(in_.search.threshold + (direction < 0 ? -kFilmThresholdStep : kFilmThresholdStep),
                 kSmallestFilmThreshold, kLargestFilmThreshold);
  return FindSpotsWork();
}

// Replaces the spots by those of a search and leaves the result emptied of them. A failed search
// changes nothing but the message.
void FilmSession::TakeSpots(Result<SpotSearchResult>& result) {
  if (!result) {
    message_ = result.error;
    return;
  }
  // The old spots move into the undo record before the new ones take their place. NoteEdit adds
  // the matching mark to changes_, and SpotsEdited comes after the assignment because it counts
  // the matches of the new spots.
  edits_.SpotsReplaced(std::move(in_.spots));
  NoteEdit();
  in_.spots = std::move(result->spots);
  SpotsEdited();
  message_ =
      std::to_string(in_.spots.size()) + " spots at " + FixedText(in_.search.threshold, 1) +
      " sigma (" + std::to_string(result->hot_pixels) + " hot pixels, " +
      std::to_string(result->line_defects) + " line defects" +
      (result->invalid_pixels ? ", " + std::to_string(result->invalid_pixels) + " invalid pixels"
                              : "") +
      " left out)";
  // The hint is sought just while the image is not inverted, since it advises pressing D.
  if (!in_.calibration.dark_spots && !DarkSpotsHint(in_.image, in_.calibration, *result).empty())
    message_ += "; the spots may be dark on a light ground: D inverts the image";
}

// Snaps a click to a peak: the ordinary search runs on a small piece of the image round the click,
// and the spot nearest the click within kSnapRadius is taken. The added spot is thus measured as a
// searched one is, and a click with no peak near it adds nothing.
void FilmSession::AddSpot(const ImagePoint& at) {
  if (!OnImage(at)) {
    message_ = "That is off the image: no spot added";
    return;
  }
  const int c0 = static_cast<int>(std::lround(at.col)), r0 = static_cast<int>(std::lround(at.row));
  if (!TopDetector() &&
      std::hypot(at.col - in_.calibration.centre_col, at.row - in_.calibration.centre_row) <=
          in_.calibration.mask_radius_px) {
    message_ = in_.calibration.placement == DetectorPlacement::kTransmission
                   ? "That is behind the beam stop: no spot there"
                   : "That is in the collimator hole: no spot there";
    return;
  }
  // The piece reaches four background tiles to each side: with a tile of 16 the margin is 64 and
  // the piece at most 129 pixels wide, less where the image ends.
  const int margin = 4 * in_.search.background_tile;
  const int x0 = std::max(0, c0 - margin), y0 = std::max(0, r0 - margin);
  const int x1 = std::min(in_.image.width - 1, c0 + margin),
            y1 = std::min(in_.image.height - 1, r0 + margin);
  FilmImage crop;
  crop.width = x1 - x0 + 1;
  crop.height = y1 - y0 + 1;
  crop.full_scale = in_.image.full_scale;
  crop.pixels.resize(static_cast<size_t>(crop.width) * crop.height);
  for (int r = 0; r < crop.height; ++r) {
    std::copy_n(
        in_.image.pixels.begin() +
            static_cast<std::ptrdiff_t>((y0 + r) * static_cast<size_t>(in_.image.width) + x0),
        crop.width,
        crop.pixels.begin() + static_cast<std::ptrdiff_t>(r * static_cast<size_t>(crop.width)));
  }
  // Pixel (0, 0) of the piece is (x0, y0) of the image. Moving the centre by the same amount keeps
  // it at the same place on the film, so that the search sees the mask where it belongs.
  FilmCalibration shifted = in_.calibration;
  shifted.centre_col -= x0;
  shifted.centre_row -= y0;
  SpotSearchSettings settings = in_.search;
  // At half the threshold a click can add a peak that the search of the whole film passes over: 6
  // sigma becomes 3, unless the smallest threshold allowed is higher.
  settings.threshold = std::max(kSmallestFilmThreshold, in_.search.threshold / 2.0);
  settings.max_spots = kMaxFilmSpots;
  std::optional<FilmSpot> best;
  if (const auto found = FindSpots(crop, shifted, settings)) {
    // Starting from the square of the radius, 64, shuts out peaks more than 8 pixels from the
    // click. Of two equally near the later one wins.
    double best_d2 = kSnapRadius * kSnapRadius;
    for (const FilmSpot& s : found->spots) {
      const double d2 = std::pow(s.col + x0 - at.col, 2) + std::pow(s.row + y0 - at.row, 2);
      if (d2 <= best_d2) {
        best_d2 = d2;
        best = s;
      }
    }
  }
  if (!best) {
    message_ = "No peak here: no spot added";
    return;
  }
  FilmSpot spot = *best;
  spot.col += x0;
  spot.row += y0;
  // The film coordinates are worked out again from the pixel in the whole image and the session's
  // own calibration, since the search used the shifted one.
  const FilmPoint film = PixelToFilm(in_.calibration, spot.col, spot.row);
  spot.x_cm = film.x_cm;
  spot.y_cm = film.y_cm;
  in_.spots.push_back(spot);
  edits_.Added();
  NoteEdit();
  SpotsEdited();
  message_ = "Spot " + std::to_string(in_.spots.size()) + " added at " + FixedText(spot.col, 1) +
             ", " + FixedText(spot.row, 1);
}

// Looks through the spots for the nearest within reach, in image pixels; one at exactly that
// distance still counts. An index equal to the number of spots means that none was found.
void FilmSession::RemoveSpotNear(const ImagePoint& at, double reach) {
  size_t nearest = in_.spots.size();
  double best = reach * reach;
  for (size_t i = 0; i < in_.spots.size(); ++i) {
    const double dc = in_.spots[i].col - at.col, dr = in_.spots[i].row - at.row;
    const double d2 = dc * dc + dr * dr;
    if (d2 <= best) {
      best = d2;
      nearest = i;
    }
  }
  if (nearest == in_.spots.size()) {
    message_ = "No spot there to remove";
    return;
  }
  // The spot and its index go into the undo record before the erase, while the index still points
  // at it.
  edits_.Removed(nearest, in_.spots[nearest]);
  NoteEdit();
  in_.spots.erase(in_.spots.begin() + static_cast<std::ptrdiff_t>(nearest));
  SpotsEdited();
  message_ = "Spot removed; " + std::to_string(in_.spots.size()) + " left";
}

// Tries the new centre on a copy of the calibration, so that a refused one leaves the session as
// it was, with the reason in the message and false returned.
bool FilmSession::SetCentre(const ImagePoint& at) {
  FilmCalibration moved = in_.calibration;
  moved.centre_col = at.col;
  moved.centre_row = at.row;
  if (const std::string error = FilmCalibrationError(moved); !error.empty()) {
    message_ = error;
    return false;
  }
  // The undo record gets the old calibration, so this must come before the assignment.
  edits_.CentreMoved(in_.calibration);
  NoteEdit();
  in_.calibration = moved;
  CentreEdited();
  message_ = std::string(TopDetector() ? "Foot of the normal" : "Beam centre") + " at " +
             FixedText(at.col, 1) + ", " + FixedText(at.row, 1);
  return true;
}

// The spots changed: what was indexed or refined from the old ones no longer holds, and the new
// ones are written after a pause.
void FilmSession::SpotsEdited() {
  ForgetOrientations();
  spots_dirty_ = true;
  ++edit_serial_;
  // The overlay and its orientation outlast an edit of the spots. The simulated places do not
  // depend on the spots found, so counting the matches again is enough.
  if (in_.overlay && in_.overlay->oriented)
    matched_ = MatchedSpots(in_.spots, overlay_, MatchReachPx());
}

// A new centre changes the film coordinates of the spots and the places of the simulated ones. So,
// unlike SpotsEdited, this places the spots anew and runs OrientationMoved, which simulates the
// overlay again and counts the matches.
void FilmSession::CentreEdited() {
  PlaceSpotsOnFilm(in_.spots, in_.calibration);
  ForgetOrientations();
  calibration_dirty_ = true;
  // The spots table holds film coordinates too, so it is due for writing whenever there are spots.
  spots_dirty_ = spots_dirty_ || !in_.spots.empty();
  ++edit_serial_;
  if (in_.overlay) OrientationMoved();
}

// An edit of the spots or the centre: what a refinement kept for undoing the turns fitted is of
// other spots, and the turns undone are not done again over it.
void FilmSession::NoteEdit() {
  changes_.push_back(Change::kEdit);
  // changes_ keeps the common order of turns and edits, while turns_ and edits_ keep what is
  // needed to undo them. When an old turn's mark is dropped its state goes with it, so that marks
  // and states stay paired.
  while (changes_.size() > kMostHandTurns + kMostFilmEdits) {
    if (changes_.front() == Change::kTurn && !turns_.empty()) turns_.pop_front();
    changes_.pop_front();
  }
  undone_turns_.clear();
  for (HandState& t : turns_) t.refinement.reset();
}

// The last mark in changes_ decides what is undone. A turn is taken back from turns_, and the
// state it led to is kept for Redo; anything else is left to edits_, for which there is no redo.
void FilmSession::Undo() {
  if (!changes_.empty() && changes_.back() == Change::kTurn && !turns_.empty()) {
    changes_.pop_back();
    undone_turns_.push_back(CurrentHandState());
    HandState before = std::move(turns_.back());
    turns_.pop_back();
    RestoreHandState(std::move(before));
    message_ = "Undone: the turn; " + std::to_string(matched_) + " of " +
               std::to_string(in_.spots.size()) + " spots matched (Y turns it again)";
    return;
  }
  // Here the last mark, if there is one, is of an edit. edits_ is asked even when no mark is left
  // and alone decides whether there is something to undo.
  if (!changes_.empty()) changes_.pop_back();
  const auto undone = edits_.Undo(in_.spots, in_.calibration);
  if (!undone) {
    message_ = "Nothing to undo";
    return;
  }
  const std::string count = std::to_string(in_.spots.size()) + " spots";
  switch (*undone) {
    case FilmEditKind::kAdd:
      message_ = "Undone: the spot added is gone; " + count;
      break;
    case FilmEditKind::kRemove:
      message_ = "Undone: the spot removed is back; " + count;
      break;
    case FilmEditKind::kSpots:
      message_ = "Undone: the spots before the search are back; " + count;
      break;
    case FilmEditKind::kCentre:
      message_ = std::string("Undone: the ") +
                 (TopDetector() ? "foot of the normal" : "beam centre") + " is back at " +
                 FixedText(in_.calibration.centre_col, 1) + ", " +
                 FixedText(in_.calibration.centre_row, 1);
      // CentreEdited does the follow-up for the spots as well, so this case returns before
      // SpotsEdited, which would count the edit twice.
      CentreEdited();
      return;
  }
  SpotsEdited();
}

// Writes those files whose flags are set, each apart from the others: a failed write keeps its
// flag, so that the next call tries again, and does not stop the rest. After several failures the
// message holds the last error. A read-only session writes nothing and reports success.
bool FilmSession::Save() {
  if (read_only_) return true;  // another view keeps these files
  bool saved = true;
  const auto wrote = [&](const Status& status) {
    if (!status) {
      message_ = status.error;
      saved = false;
    }
    return status.ok();
  };
  if (calibration_dirty_ &&
      wrote(WriteFilmCalibration(FilmCalibrationPath(in_.image_path), in_.calibration))) {
    calibration_dirty_ = false;
  }
  if (spots_dirty_ && wrote(WriteSpotsTable(FilmSpotsPath(in_.image_path), in_.spots)))
    spots_dirty_ = false;
  // A crystal taken since has no orientation to keep yet.
  if (solution_dirty_ &&
      (!in_.overlay || !in_.overlay->oriented ||
       wrote(WriteKeptSolution(FilmSolutionPath(in_.image_path), CurrentSolution())))) {
    solution_dirty_ = false;
  }
  return saved;
}

// The mirror of Undo: the present state goes onto turns_, with its mark in changes_, so that the
// turn can be undone once more. It does not use PushTurn, which would empty undone_turns_ and lose
// the further turns to redo.
void FilmSession::Redo() {
  if (undone_turns_.empty()) {
    message_ = "Nothing to redo";
    return;
  }
  turns_.push_back(CurrentHandState());
  changes_.push_back(Change::kTurn);
  HandState after = std::move(undone_turns_.back());
  undone_turns_.pop_back();
  RestoreHandState(std::move(after));
  message_ = "Turned again; " + std::to_string(matched_) + " of " +
             std::to_string(in_.spots.size()) + " spots matched";
}

// Needs in_.overlay to be set, which OrientationMoved checks before calling. The simulated spots
// depend on the orientation and the calibration, so this must run after a change of either.
void FilmSession::RefreshOverlay() {
  if (!in_.overlay->oriented) return;
  overlay_ = SimulateOverlaySpots(*in_.overlay, in_.calibration, in_.image.width, in_.image.height);
}

void FilmSession::ToggleOverlay() {
  if (!in_.overlay || !in_.overlay->oriented) {
    message_ = in_.overlay ? "No orientation yet: X indexes the spots"
                           : "No orientation to show: K takes the crystal, X indexes the spots";
    return;
  }
  show_overlay_ = !show_overlay_;
  message_ = show_overlay_ ? std::to_string(overlay_.size()) + " simulated spots on the film"
                           : "Simulated spots hidden";
}

// Whether the simulated spots carry intensities is passed on, as it bears on which choice comes
// next. The choice moves on even while the spots are hidden; the message then says how to show
// them.
void FilmSession::NextLabels() {
  labels_ = NextOverlayLabels(labels_, OverlayHasIntensities(overlay_));
  message_ = OverlayLabelsMessage(labels_, OverlayHasIntensities(overlay_)) +
             (show_overlay_ ? "" : "; O shows them");
}

// Drops what was computed from the spots, with the setting angles that rest on it. The overlay's
// own orientation, hand_turned_ and the turns are left alone, so the simulated spots stay on the
// film and can still be turned by hand.
void FilmSession::ForgetOrientations() {
  index_.reset();
  grains_.reset();
  grain_overlays_.clear();
  refinement_.reset();
  angle_lines_.clear();
  hand_angles_.clear();
  plane_.reset();
}

// Copies the spots for indexing and refinement, in their own order: the renderer pairs entry i of
// a refinement with spot i. Because these are copies, the work does not read the session's spots
// while it runs.
std::vector<LaueSpot> FilmSession::LaueSpots() const {
  std::vector<LaueSpot> spots;
  spots.reserve(in_.spots.size());
  for (const FilmSpot& s : in_.spots)
    spots.push_back({s.x_cm, s.y_cm, s.intensity, std::nullopt, PixelPosition{s.col, s.row}});
  return spots;
}

// The common check before indexing, seeking grains and refining. It names the first thing missing
// in the message, the crystal before the spots.
bool FilmSession::CanOrient() {
  if (!in_.overlay) {
    message_ = "Indexing needs the crystal: K takes it (a file name or nine values)";
    return false;
  }
  if (in_.spots.size() < 3) {
    message_ = "Indexing needs at least three spots: S finds them";
    return false;
  }
  return true;
}

std::optional<FilmWork> FilmSession::IndexWork() {
  if (!CanOrient()) return std::nullopt;
  ManySpotSettings settings;
  settings.max_index = in_.overlay->max_index;
  settings.threads = 0;
  // The work gets its own copy of the crystal, as of the spots, and so stays independent of a
  // crystal typed meanwhile.
  const CrystalDefinition crystal = in_.overlay->crystal;
  message_ = "Indexing " + std::to_string(in_.spots.size()) + " spots...";
  return FilmWork{"Indexing", [crystal, settings, spots = LaueSpots()](const FilmWorkControl& c) {
                    IndexControl control;
                    control.cancel = c.stop;
                    // The counters are optional, hence the tests for null. The total is stored
                    // before the count done, so that a reader of both does not meet a new count
                    // without its total.
                    control.progress = [done = c.done, total = c.total](int d, int t) {
                      if (total) *total = t;
                      if (done) *done = d;
                    };
                    auto index = std::make_shared<ManySpotIndex>(
                        IndexManySpots(crystal, spots, settings, control));
                    // The result is moved into the session, so this function is to be called once.
                    return std::function<void(FilmSession&)>(
                        [index](FilmSession& session) { session.TakeIndex(std::move(*index)); });
                  }};
}

// With grains present this hides them and returns no work; the orientation of the first grain
// stays shown. Otherwise it prepares the search, whose result arrives through TakeGrains.
std::optional<FilmWork> FilmSession::ToggleGrains() {
  if (grains_) {
    grains_.reset();
    grain_overlays_.clear();
    message_ = "Further grains hidden: M seeks them again";
    return std::nullopt;
  }
  if (!CanOrient()) return std::nullopt;
  ManySpotSettings settings;
  settings.max_index = in_.overlay->max_index;
  settings.threads = 0;
  GrainSettings grains;
  grains.grains = kFilmGrains;
  grains.min_grain_spots = kFilmGrainSpots;
  const CrystalDefinition crystal = in_.overlay->crystal;
  message_ = "Indexing " + std::to_string(in_.spots.size()) + " spots for up to " +
             std::to_string(kFilmGrains) + " grains...";
  return FilmWork{"Indexing grains",
                  [crystal, settings, grains, spots = LaueSpots()](const FilmWorkControl& c) {
                    IndexControl control;
                    control.cancel = c.stop;
                    control.progress = [done = c.done, total = c.total](int d, int t) {
                      if (total) *total = t;
                      if (done) *done = d;
                    };
                    auto index = std::make_shared<GrainIndex>(
                        IndexGrains(crystal, spots, settings, grains, control));
                    return std::function<void(FilmSession&)>(
                        [index](FilmSession& session) { session.TakeGrains(std::move(*index)); });
                  }};
}

void FilmSession::TakeGrains(GrainIndex grains) {
  // Without a scored row for the first grain there is nothing to show as grains, so the plain
  // indexing result, if there is one, goes to TakeIndex, which shows it or says why there is none.
  if (grains.grains.empty() || grains.grains.front().rows.empty()) {
    if (!grains.grains.empty()) TakeIndex(grains.grains.front().found);
    return;
  }
  // The first grain is the orientation shown, its rows scored on its own spots.
  ManySpotIndex first = grains.grains.front().found;
  first.orientations = grains.grains.front().rows;
  // TakeIndex clears grains_ and grain_overlays_, so it must run before they are filled below.
  TakeIndex(std::move(first));
  grains_ = std::move(grains);
  grain_overlays_.clear();
  // Starts at 1, as the first grain is the overlay itself: grain_overlays_[0] belongs to
  // grains[1]. Each is simulated from a copy of the overlay's source with just the orientation
  // exchanged. Taking rows.front() relies on these grains having a row.
  for (size_t g = 1; g < grains_->grains.size(); ++g) {
    FilmOverlaySource source = *in_.overlay;
    source.orientation = MatrixOf(grains_->grains[g].rows.front().u);
    grain_overlays_.push_back(
        SimulateOverlaySpots(source, in_.calibration, in_.image.width, in_.image.height));
  }
  message_ = GrainsFoundText(*grains_, in_.overlay->crystal);
  if (grains_->grains.size() > 1) {
    message_ += ". Circles: grain 1 orange";
    for (size_t g = 1; g < grains_->grains.size(); ++g) {
      // Names count from one and colours from the first further grain: grains[1] is called grain 2
      // and takes colour 0, the same that the renderer gives grain_overlays_[0].
      message_ += ", grain " + std::to_string(g + 1) + " " + FurtherGrainColour(g - 1).name;
    }
  }
}

// Drops the results of the former orientation and shows the first one found. When none was found
// index_ is left empty, while the orientation already in the overlay stays on the film. The turns
// by hand are forgotten just in the successful case.
void FilmSession::TakeIndex(ManySpotIndex index) {
  grains_.reset();
  grain_overlays_.clear();
  refinement_.reset();
  angle_lines_.clear();
  plane_.reset();
  if (index.orientations.empty()) {
    index_.reset();
    message_ = UniquenessNote(index);
    return;
  }
  index_ = std::move(index);
  // Set before ShowOrientation, which reads the row current_ for its message.
  current_ = 0;
  solution_dirty_ = true;
  hand_turned_ = false;
  ForgetTurns();
  ShowOrientation(index_->orientations.front().u);
}

// Puts the matrix into the overlay, which must exist, and lets OrientationMoved renew the rest.
// When called by TakeIndex or NextOrientation the message describes the row current_;
// TakeRefinement writes its own message over it.
void FilmSession::ShowOrientation(const math::Mat3d& u) {
  in_.overlay->orientation = MatrixOf(u);
  in_.overlay->oriented = true;
  OrientationMoved();
  show_overlay_ = true;
  if (index_) {
    const IndexedOrientation& o = index_->orientations[current_];
    message_ = "Orientation " + std::to_string(current_ + 1) + " of " +
               std::to_string(index_->orientations.size()) + ": " + std::to_string(o.matched) +
               " of " + std::to_string(index_->spot_count) + " spots, rms " +
               FixedText(o.rms_degrees, 3) + " deg, " + std::to_string(o.equivalents) +
               " merged. " + UniquenessNote(*index_);
  }
}

// Steps to the next row and round to the first again: with three rows 0, 1, 2, 0. The modulus is
// not zero, because TakeIndex keeps an index just when it has a row. A refinement or a turn
// belongs to the row left behind and is dropped.
void FilmSession::NextOrientation() {
  if (!index_) {
    message_ = "No orientations to step through: X indexes the spots";
    return;
  }
  current_ = (current_ + 1) % index_->orientations.size();
  refinement_.reset();
  angle_lines_.clear();
  plane_.reset();
  solution_dirty_ = true;
  hand_turned_ = false;
  ForgetTurns();
  ShowOrientation(index_->orientations[current_].u);
}

// Prepares a refinement from the first start available: the orientation turned by hand, the row of
// the index, or the one kept beside the image. After a refinement hand_turned_ is false, so a
// second one begins again from the row or the kept orientation and not from the refined one.
// hand_turned_ is set together with an oriented overlay, which is why Orientation() can be
// dereferenced here.
std::optional<FilmWork> FilmSession::RefineWork() {
  if (!CanOrient()) return std::nullopt;
  // From the orientation indexed, else from the one kept beside the image.
  if (!index_ && !kept_u_ && !hand_turned_) {
    message_ =
        "Refinement starts from an indexed orientation: X indexes the spots, or T turns it by hand";
    return std::nullopt;
  }
  RefinementSettings settings;
  settings.max_index = in_.overlay->max_index;
  FilmGeometry start;
  start.distance_cm = in_.overlay->crystal.distance;
  const CrystalDefinition crystal = in_.overlay->crystal;
  // From where the hand left it, when it turned the orientation.
  const math::Mat3d u = hand_turned_ ? *Orientation()
                        : index_     ? index_->orientations[current_].u
                                     : *kept_u_;
  message_ = "Refining the orientation and the camera...";
  return FilmWork{
      "Refining", [crystal, settings, start, u, spots = LaueSpots()](const FilmWorkControl& c) {
        RefinementControl control;
        control.cancel = c.stop;
        control.progress = [done = c.done](int round) {
          if (done) *done = round;
        };
        auto refined = std::make_shared<Refinement>(
            RefineOrientation(crystal, spots, u, start, settings, control));
        return std::function<void(FilmSession&)>(
            [refined](FilmSession& session) { session.TakeRefinement(std::move(*refined)); });
      }};
}

// refinement_ is set and hand_turned_ cleared before ShowOrientation, since OrientationMoved fills
// the setting angles from them. plane_ is kept on purpose of this order: angles shown for a turn
// by hand come back with the uncertainties of the refinement.
void FilmSession::TakeRefinement(Refinement refined) {
  refinement_ = std::move(refined);
  solution_dirty_ = true;
  angle_lines_.clear();
  hand_turned_ = false;
  ForgetTurns();
  ShowOrientation(refinement_->u);
  // The message below gives the rms in micrometres as well: 0.0025 cm times 1e4 is 25.0 um.
  const RefinedParameter& d = refinement_->parameters[kDistance];
  // Matches that still changed after the last round make no result to rely on: say so first.
  message_ =
      std::string(refinement_->settled ? "Refined" : "Not converged (the matches still changed)") +
      ": rms " + FixedText(refinement_->rms_cm * 1e4, 1) + " um (" +
      FixedText(refinement_->rms_degrees, 4) + " deg), " + std::to_string(refinement_->spots_used) +
      " spots, " + std::to_string(refinement_->outliers) + " outliers; distance " +
      ValueText(d, 4) + " cm; residuals drawn " + FixedText(kFilmResidualScale, 0) +
      " times longer";
}

// A text that is no crystal changes nothing but the message. An accepted one starts without an
// orientation, and all that belonged to the former crystal goes, kept_u_ and the turns included;
// otherwise RefineWork could start from the orientation of another crystal.
void FilmSession::TakeCrystal(const std::string& typed) {
  const auto crystal = CrystalOfText(typed);
  if (!crystal) {
    message_ = crystal.error;
    return;
  }
  FilmOverlaySource source;
  source.crystal = *crystal;
  // A largest index already in use is carried over to the new crystal; the first crystal takes the
  // one the session was opened with.
  source.max_index = in_.overlay ? in_.overlay->max_index : in_.max_index;
  source.oriented = false;
  in_.overlay = source;
  overlay_.clear();
  show_overlay_ = false;
  kept_u_.reset();
  ForgetOrientations();
  hand_turned_ = false;
  ForgetTurns();
  zones_.clear();
  poles_.clear();
  matched_ = 0;
  message_ = "Crystal " + CrystalText(*crystal);
  // The last crystal, as the crystal dialogues keep it, for the next start.
  if (!in_.last_crystal_file.empty()) {
    // A failed write does not undo the crystal: it is in use for this session, and the error
    // appears in the message.
    const Status kept = WriteFileAtomically(in_.last_crystal_file, FormatLastCrystal(*crystal));
    message_ += kept ? " (kept in " + in_.last_crystal_file.filename().string() + ")"
                     : " (" + kept.error + ")";
  }
  message_ += "; X indexes the spots";
}

// The crystal of the last-crystal file when none was given, and the orientation kept beside the
// image when it is one of this crystal; a kept refinement is fitted again from it.
void FilmSession::TakeKeptCrystal() {
  std::string notes;
  const auto note = [&notes](const std::string& text) { notes += "; " + text; };
  // A crystal given at the start wins over the file. A file that does not exist is passed over in
  // silence, while one that cannot be read leaves a note.
  if (!in_.overlay && !in_.last_crystal_file.empty()) {
    std::error_code code;
    if (std::filesystem::exists(in_.last_crystal_file, code)) {
      const auto crystal = CrystalOfFile(in_.last_crystal_file);
      if (crystal) {
        FilmOverlaySource source;
        source.crystal = *crystal;
        source.max_index = in_.max_index;
        source.oriented = false;
        in_.overlay = source;
        note("crystal of " + in_.last_crystal_file.filename().string() + " (K takes another)");
      } else {
        note(crystal.error);
      }
    }
  }
  const std::filesystem::path solution_file = FilmSolutionPath(in_.image_path);
  std::error_code code;
  if (in_.overlay && std::filesystem::exists(solution_file, code)) {
    const std::string name = solution_file.filename().string();
    const auto kept = ReadKeptSolution(solution_file);
    if (!kept) {
      note(kept.error);
    } else if (CrystalText(kept->crystal) != CrystalText(in_.overlay->crystal)) {
      note(name + " holds an orientation of another crystal: not shown");
    } else {
      kept_u_ = kept->u;
      MatrixOrientation matrix;
      matrix.u = kept->u;
      // This just sets the orientation. The constructor calls OrientationMoved afterwards, which
      // simulates the spots and counts the matches.
      in_.overlay->orientation = matrix;
      in_.overlay->oriented = true;
      show_overlay_ = true;
      note("orientation of " + name + (kept->refined ? " refined again" : ""));
      if (kept->refined && in_.spots.size() >= 3) {
        // RefineWork overwrites the message, so the opening one is saved and put back before the
        // notes are added. The work does not run here: it waits in start_work_ until TakeStartWork
        // is called.
        const std::string said = message_;
        start_work_ = RefineWork();
        message_ = said;
      }
    }
  }
  message_ += notes;
}

// Describes the orientation shown by the results that belong to it: the refinement if there is
// one, else the count after a turn by hand, else the row of the index. With none of them the
// crystal, the matrix and the number of spots are all it holds. It needs in_.overlay, which Save
// checks first.
KeptSolution FilmSession::CurrentSolution() const {
  KeptSolution kept;
  kept.crystal = in_.overlay->crystal;
  if (const auto* matrix = std::get_if<MatrixOrientation>(&in_.overlay->orientation))
    kept.u = matrix->u;
  kept.spots = static_cast<int>(in_.spots.size());
  if (refinement_) {
    kept.matched = refinement_->spots_used;
    kept.rms_degrees = refinement_->rms_degrees;
    for (const SpotFit& fit : refinement_->spots) {
      // An outlier gets an empty entry instead of being skipped, so that entry i still belongs to
      // spot i.
      kept.indices.push_back(fit.outlier ? std::nullopt : fit.indices);
    }
    kept.refined = true;
    kept.rms_cm = refinement_->rms_cm;
    kept.outliers = refinement_->outliers;
    for (int i = 0; i < kRefinedParameters; ++i) {
      const RefinedParameter& p = refinement_->parameters[static_cast<size_t>(i)];
      // Fixed parameters are left out; an undetermined one is kept with its value but without an
      // uncertainty.
      if (p.state == ParameterState::kFixed) continue;
      kept.parameters.push_back(
          {RefinedParameterName(i), p.value,
           p.state == ParameterState::kRefined ? std::optional<double>(p.sigma) : std::nullopt});
    }
  } else if (hand_turned_) {
    // index_ may still be there after a turn by hand, but its rms and indices are of the
    // orientation before the turn, so this case is tested first and gives the count alone.
    kept.matched = matched_;
  } else if (index_) {
    const IndexedOrientation& o = index_->orientations[current_];
    kept.matched = o.matched;
    kept.rms_degrees = o.rms_degrees;
    kept.indices = o.indices;
  }
  return kept;
}

bool FilmSession::CanGiveSettingAngles() {
  if (refinement_ || hand_turned_) return true;
  message_ = "The setting angles need a refined orientation: X, then R (or one turned by hand: T)";
  return false;
}

// Reads the plane, tries it and returns whether its angles are now shown; on false the message
// tells why.
bool FilmSession::ShowSettingAngles(const std::string& typed) {
  if ((!refinement_ && !hand_turned_) || !in_.overlay) return CanGiveSettingAngles();
  std::string text = typed;
  // With commas made blanks, "1,1,0" and "1 1 0" read alike.
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  std::vector<int> hkl;
  // Reading ends at the first thing that is no whole number. The test of eof() below then tells
  // whether the text was used up: "1 1 0 x" gives three numbers but is refused.
  for (int v = 0; in >> v;) hkl.push_back(v);
  // Four indices are accepted for a hexagonal crystal alone: 1 0 -1 0 becomes 1 0 0, the third
  // being dropped.
  const bool hexagonal = in_.overlay->crystal.system == CrystalSystem::kHexagonal;
  // On hexagonal axes h k i l may be typed; i is -(h + k).
  if (hexagonal && hkl.size() == 4) hkl.erase(hkl.begin() + 2);
  if (hkl.size() != 3 || !in.eof() ||
      std::all_of(hkl.begin(), hkl.end(), [](int v) { return v == 0; }) ||
      std::any_of(hkl.begin(), hkl.end(), [](int v) { return std::abs(v) > 99; })) {
    message_ = "Non possible indexes: type three whole numbers h k l, not all 0";
    return false;
  }
  // FillAngleLines reads plane_, so the new plane has to be set in order to be tried. If it has no
  // angles the former plane returns, and the second call restores its lines.
  const std::optional<std::array<int, 3>> kept = plane_;
  plane_ = std::array<int, 3>{hkl[0], hkl[1], hkl[2]};
  if (!FillAngleLines()) {
    plane_ = kept;
    FillAngleLines();
    message_ = "The plane has no direction in the cell";
    return false;
  }
  message_ = "Setting angles shown; Esc closes them";
  return true;
}

// The setting angles of the plane chosen under the orientation shown: with their uncertainties
// when it is the refined one, without when it was turned by hand. False when there are none.
bool FilmSession::FillAngleLines() {
  // Both texts are emptied first, so that a return of false leaves no angles of an earlier plane
  // or orientation behind.
  angle_lines_.clear();
  hand_angles_.clear();
  if (!plane_ || !in_.overlay || (!refinement_ && !hand_turned_)) return false;
  const std::array<int, 3>& hkl = *plane_;
  const math::Vec3f plane{static_cast<float>(hkl[0]), static_cast<float>(hkl[1]),
                          static_cast<float>(hkl[2])};
  // SettingAnglesOfPlane takes a Refinement, so the orientation turned by hand is put into an
  // otherwise blank one, both as its start and as its result.
  Refinement by_hand;
  if (!refinement_)
    by_hand.u = by_hand.start_u = *Orientation();  // every parameter fixed: no uncertainties
  const auto setting =
      SettingAnglesOfPlane(refinement_ ? *refinement_ : by_hand, in_.overlay->crystal, plane);
  if (!setting) return false;
  angle_lines_.push_back("Setting angles of the plane " + std::to_string(hkl[0]) + " " +
                         std::to_string(hkl[1]) + " " + std::to_string(hkl[2]) + " (degrees)");
  // The eight angles stand in pairs: pair p, counted from 0, has angles 2p and 2p + 1, so the line
  // "Pair 3" shows angles 4 and 5.
  for (size_t pair = 0; pair < 4; ++pair) {
    std::string line = "Pair " + std::to_string(pair + 1) + ":";
    for (size_t k = 0; k < 2; ++k) {
      const SettingAngle& a = setting->angles[2 * pair + k];
      // "pair1_alpha_deg" is shown as "Alpha". A name without two underscores is kept whole, apart
      // from its first letter.
      std::string name = a.name;
      // pair1_alpha_deg: the rotation's name between the underscores.
      const size_t first = name.find('_'), last = name.rfind('_');
      if (first != std::string::npos && last > first)
        name = name.substr(first + 1, last - first - 1);
      // toupper is undefined for negative values other than EOF, which a plain char may have,
      // hence the cast to unsigned char.
      if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      line += "  " + name + " " + FixedText(a.value, 3) +
              (a.has_sigma ? " +- " + FixedText(a.sigma, 3) : "");
    }
    angle_lines_.push_back(line);
  }
  if (!setting->note.empty()) angle_lines_.push_back(setting->note);
  // The short form for SayTurned, with the first pair alone, so that it fits into the message
  // after a turn.
  hand_angles_ = std::to_string(hkl[0]) + " " + std::to_string(hkl[1]) + " " +
                 std::to_string(hkl[2]) + ": Alpha " + FixedText(setting->angles[0].value, 3) +
                 " Beta " + FixedText(setting->angles[1].value, 3);
  return true;
}

// Gathers what the view shows, with its contrast, labels, grains and setting angles, into one
// FilmReport and writes it in two formats. It needs an orientation but no refinement: without one
// the table of refined values stays empty.
void FilmSession::WriteReport() {
  if (!in_.overlay || !in_.overlay->oriented) {
    message_ = "The report needs an orientation: X indexes the spots";
    return;
  }
  std::vector<PixelPosition> found;
  for (const FilmSpot& s : in_.spots) found.push_back({s.col, s.row});
  FilmReport report{in_.image_path.filename().string(),
                    {in_.image, in_.calibration, contrast_, overlay_, found, labels_},
                    in_.overlay->crystal,
                    std::nullopt,
                    {},
                    {},
                    index_ ? UniquenessNote(*index_) : std::string()};
  if (const auto* matrix = std::get_if<MatrixOrientation>(&in_.overlay->orientation))
    report.u = matrix->u;
  // The poles are computed here instead of taken from poles_, which is filled just while the
  // stereogram is shown.
  if (const auto u = Orientation())
    report.poles = StereographicPoles(in_.overlay->crystal, *u, kFilmPoleIndex);
  report.measured = MeasuredNormals();
  if (grains_) report.grains = GrainNoteLines(*grains_, in_.overlay->crystal);
  // The further grains' circles in their colours on the screen, beside the first's.
  for (size_t g = 0; g < grain_overlays_.size(); ++g)
    report.picture.grains.push_back({grain_overlays_[g], FurtherGrainColour(g).rgb});
  if (refinement_) {
    // Fixed parameters are left out. An undetermined one goes in with its last field false, which
    // tells it from a refined one.
    for (int i = 0; i < kRefinedParameters; ++i) {
      const RefinedParameter& p = refinement_->parameters[static_cast<size_t>(i)];
      if (p.state == ParameterState::kFixed) continue;
      report.refined.push_back(
          {RefinedParameterName(i), p.value, p.sigma, p.state == ParameterState::kRefined});
    }
    report.refined.push_back({"rms_cm", refinement_->rms_cm, 0.0, true, false});
    report.refined.push_back({"rms_deg", refinement_->rms_degrees, 0.0, true, false});
  }
  for (const std::string& line : angle_lines_) report.setting_angles.push_back(line);
  // The PDF to print, and the same page as a picture to look at or send.
  std::filesystem::path pdf = in_.image_path, png = in_.image_path;
  // += appends to the whole name and keeps the image's extension: film.tif gives
  // film.tif.report.pdf.
  pdf += ".report.pdf";
  png += ".report.png";
  const Status written = WriteFilmReports(report, {pdf, png});
  message_ = written ? "Report written to " + PrintableText(pdf.string()) + " and " +
                           PrintableText(png.filename().string())
                     : written.error;
}

// The reach is in image pixels. The renderer divides its window distance by the zoom, so that 6
// window pixels at a scale of 2 become 3 here and the pointer's reach on the screen stays the
// same.
std::string FilmSession::PointText(const ImagePoint& at, double reach) const {
  // On a zone's curve its axis comes first, then the reflection or the pixel there.
  std::string zone;
  if (show_zones_) {
    if (const auto axis = ZoneAtPixel(zones_, {at.col, at.row}, reach))
      zone = "zone " + AxisLabel(*axis) + "  ";
  }
  std::string under = PointTextOffZones(at, reach);
  if (zone.empty()) return under;
  return zone + under;
}

// Names a simulated reflection within reach if the overlay is shown, and otherwise gives the
// pixel, its value and its place on the film. Off the image the text is empty, and the renderer
// then leaves it out of the status line.
std::string FilmSession::PointTextOffZones(const ImagePoint& at, double reach) const {
  if (show_overlay_) {
    const auto reflection = [](const OverlaySpot& s) {
      return "(" + IndexLabel(s) + ") Bragg angle " + FixedText(s.bragg_deg, 2) + "\xb0 d " +
             FixedText(s.spacing, 4) + " \xc5";
    };
    const OverlaySpot* first = nullptr;
    // The loop overwrites this for each spot, so it means something afterwards just when first is
    // set. The loop takes the first spot within reach in the order of overlay_, which need not be
    // the nearest.
    double first_distance = reach;
    for (const OverlaySpot& s : overlay_) {
      first_distance = std::hypot(s.col - at.col, s.row - at.row);
      if (first_distance <= reach) {
        first = &s;
        break;
      }
    }
    // A further grain's reflection is named, with its grain, only where it is the nearer: a tie
    // goes to the first grain.
    const OverlaySpot* further = nullptr;
    size_t further_grain = 0;
    double nearest = first ? first_distance : reach;
    for (size_t g = 0; g < grain_overlays_.size(); ++g) {
      for (const OverlaySpot& s : grain_overlays_[g]) {
        const double distance = std::hypot(s.col - at.col, s.row - at.row);
        // Against a reflection of the first grain another must be strictly nearer; without one, a
        // distance equal to the reach is enough.
        if (first ? distance < nearest : distance <= nearest) {
          further = &s;
          // Entry 0 of grain_overlays_ is grain 2.
          further_grain = g + 2;
          nearest = distance;
        }
      }
    }
    if (further) return "grain " + std::to_string(further_grain) + ": " + reflection(*further);
    if (first) return reflection(*first);
  }
  if (!OnImage(at)) return "";
  // The value and the film coordinates are those of the nearest pixel's centre, not of the exact
  // point under the pointer.
  const int c = static_cast<int>(std::lround(at.col)), r = static_cast<int>(std::lround(at.row));
  const FilmPoint film = PixelToFilm(in_.calibration, c, r);
  return std::to_string(c) + "," + std::to_string(r) + " = " + FixedText(in_.image.At(c, r), 0) +
         "  x " + FixedText(film.x_cm, 3) + " y " + FixedText(film.y_cm, 3) + " cm";
}

// The crystal's distance is in centimetres and the detector's in millimetres: 3 becomes 30.
// Without a crystal the distance passed is 0. None is returned when the calibration makes no
// detector, so callers have to test the result.
std::optional<Detector> FilmSession::FilmDetector() const {
  const double distance_mm = in_.overlay ? 10.0 * double{in_.overlay->crystal.distance} : 0.0;
  const auto parameters =
      CalibrationDetector(in_.calibration, distance_mm, in_.image.width, in_.image.height);
  if (!parameters) return std::nullopt;
  return Detector(*parameters);
}

// The reach is a length on the film turned into pixels: half the pixel size gives twice as many
// pixels. It does not fall below kHandMatchFewestPx, which also serves when the pixel size is
// unknown.
double FilmSession::MatchReachPx() const {
  const double pixel = in_.calibration.pixel_size_mm;
  return pixel > 0.0 ? std::max(kHandMatchFewestPx, kHandMatchMm / pixel) : kHandMatchFewestPx;
}

// The overlay's orientation can have more than one form; OrientationMatrix brings it to a matrix.
// None is returned without a crystal or before it is oriented, so a caller that dereferences the
// result must have tested that first, as CanTurn does.
std::optional<math::Mat3d> FilmSession::Orientation() const {
  if (!in_.overlay || !in_.overlay->oriented) return std::nullopt;
  const MatrixOrientation m = OrientationMatrix(in_.overlay->crystal, in_.overlay->orientation);
  math::Mat3d u{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) u[i][j] = m.u[i][j];
  }
  return u;
}

// Whatever shows the orientation follows it.
void FilmSession::OrientationMoved() {
  // Without an orientation the old zones, poles and matches must not outlive it.
  if (!in_.overlay || !in_.overlay->oriented) {
    zones_.clear();
    poles_.clear();
    matched_ = 0;
    return;
  }
  // The simulated spots come first, because the matches are counted against them.
  RefreshOverlay();
  matched_ = MatchedSpots(in_.spots, overlay_, MatchReachPx());
  const math::Mat3d u = *Orientation();
  zones_.clear();
  // Zones and poles are computed just while they are shown, which spares the work during a drag;
  // their toggles call this method to fill them.
  if (show_zones_) {
    if (const auto detector = FilmDetector())
      zones_ = ZoneCurves(in_.overlay->crystal, u, *detector, kFilmZoneIndex);
  }
  poles_.clear();
  if (show_stereogram_) poles_ = StereographicPoles(in_.overlay->crystal, u, kFilmPoleIndex);
  // The angles are taken from refinement_ or the turned orientation, so callers must have set
  // refinement_ and hand_turned_ before they come here.
  if (plane_) FillAngleLines();
}

// Tests for an orientation before a turn and, when there is none, says which step is missing.
bool FilmSession::CanTurn() {
  if (Orientation()) return true;
  message_ = in_.overlay ? "No orientation to turn yet: X indexes the spots"
                         : "No orientation to turn: K takes the crystal, X indexes the spots";
  return false;
}

// Keeps the refinement along with the matrix, so that undoing the first turn after a refinement
// brings back its residuals and uncertainties. The identity stands in when there is no
// orientation.
FilmSession::HandState FilmSession::CurrentHandState() const {
  return {Orientation().value_or(math::Mat3d::Identity()), hand_turned_, refinement_};
}

// Used by Undo and Redo alike. The flag and the refinement are restored before OrientationMoved,
// which may compute setting angles from them. The solution is marked for writing, since the file
// may hold the state left behind.
void FilmSession::RestoreHandState(HandState state) {
  if (!in_.overlay) return;
  in_.overlay->orientation = MatrixOf(state.u);
  in_.overlay->oriented = true;
  hand_turned_ = state.hand;
  refinement_ = std::move(state.refinement);
  solution_dirty_ = true;
  OrientationMoved();
}

// Saves the state before a turn, so it must be called while the overlay still has the old
// orientation. Of a drag in ten pieces just the first is saved, and one undo goes back to where
// the drag began.
void FilmSession::PushTurn(bool continues) {
  // A new turn starts from here, so turns undone earlier no longer follow on from it.
  undone_turns_.clear();
  // The pieces of one drag are one turn to undo.
  if (continues && !changes_.empty() && changes_.back() == Change::kTurn && !turns_.empty()) return;
  turns_.push_back(CurrentHandState());
  changes_.push_back(Change::kTurn);
  // Beyond the limit the oldest state goes together with the oldest turn mark. That mark need not
  // be the first entry, as marks of edits may stand before it and have to stay.
  if (turns_.size() > kMostHandTurns) {
    turns_.pop_front();
    const auto first = std::find(changes_.begin(), changes_.end(), Change::kTurn);
    if (first != changes_.end()) changes_.erase(first);
  }
}

// Another orientation was found or refined: the turns by hand before it are not undone over it.
void FilmSession::ForgetTurns() {
  // Just the marks of turns are taken out; those of edits keep their order and can still be
  // undone.
  changes_.erase(std::remove(changes_.begin(), changes_.end(), Change::kTurn), changes_.end());
  turns_.clear();
  undone_turns_.clear();
}

// Reads matched_ and hand_angles_, so it has to follow OrientationMoved.
void FilmSession::SayTurned() {
  message_ = "Turned by hand: " + std::to_string(matched_) + " of " +
             std::to_string(in_.spots.size()) + " spots matched" +
             (hand_angles_.empty() ? "" : "; " + hand_angles_) + "; R refines from here";
}

// The turning methods end here. It saves the state for undoing, sets the matrix, drops the
// refinement and renews what is shown. continues tells that the turn goes on with the one before,
// as the pieces of a drag do.
void FilmSession::SetOrientation(const math::Mat3d& u, bool continues) {
  if (!CanTurn()) return;
  // Checked before PushTurn, so that a refused matrix leaves nothing to undo. Just finiteness is
  // tested: that the matrix is a rotation is up to the caller.
  for (const auto& row : u) {
    for (const double v : row) {
      if (!std::isfinite(v)) {
        message_ = "That orientation is no rotation: it stays";
        return;
      }
    }
  }
  PushTurn(continues);
  in_.overlay->orientation = MatrixOf(u);
  hand_turned_ = true;
  refinement_.reset();  // its residuals are of the orientation before
  solution_dirty_ = true;
  show_overlay_ = true;
  OrientationMoved();
  SayTurned();
}

// The axis is a direction tied to the detector, so a calibration that makes none leaves nothing to
// turn about. The turn is applied to the present orientation, and calls therefore add up.
void FilmSession::TurnAbout(HandAxis axis, double degrees, bool continues) {
  if (!CanTurn()) return;
  const auto detector = FilmDetector();
  if (!detector) {
    message_ = "The calibration makes no detector: nothing to turn about";
    return;
  }
  SetOrientation(TurnedAbout(*Orientation(), HandAxisDirection(*detector, axis), degrees),
                 continues);
}

// Takes the movement since the last piece of the drag, not since its start, because DragTurn is
// applied to the orientation as it now stands.
void FilmSession::TurnByDrag(double d_col, double d_row, bool about_beam, bool continues) {
  if (!CanTurn()) return;
  const auto detector = FilmDetector();
  if (!detector) {
    message_ = "The calibration makes no detector: nothing to turn about";
    return;
  }
  SetOrientation(DragTurn(*Orientation(), *detector, d_col, d_row, about_beam), continues);
}

// Unlike TurnByDrag this needs no detector, as its axes are fixed directions of the laboratory.
void FilmSession::TurnByStereogramDrag(double d_col, double d_row, bool about_beam,
                                       bool continues) {
  if (!CanTurn()) return;
  const math::Mat3d u = *Orientation();
  // About the beam, the x axis here, just the sideways movement counts; d_row is not used.
  if (about_beam) {
    SetOrientation(TurnedAbout(u, {1.0, 0.0, 0.0}, d_col * kHandTurnDegPerPixel), continues);
    return;
  }
  // The projection's right is the laboratory's -y and its up +z, as a back film's are.
  const math::Mat3d across = TurnedAbout(u, {0.0, 0.0, 1.0}, -d_col * kHandTurnDegPerPixel);
  // The second turn acts on the result of the first. Both reach SetOrientation as one matrix, so
  // that a slanting movement is a single turn to undo.
  SetOrientation(TurnedAbout(across, {0.0, -1.0, 0.0}, -d_row * kHandTurnDegPerPixel), continues);
}

// Hiding needs nothing, while showing needs an orientation. OrientationMoved runs before the
// message, because it fills zones_, whose number the message gives.
void FilmSession::ToggleZones() {
  if (!show_zones_ && !CanTurn()) return;
  show_zones_ = !show_zones_;
  OrientationMoved();
  message_ = show_zones_ ? std::to_string(zones_.size()) + " zones of axes up to index " +
                               std::to_string(kFilmZoneIndex) +
                               " cross the film; the pointer on one names it"
                         : "Zones hidden";
}

// Can be opened without an orientation, unlike the zones, since the normals of the spots can be
// shown without one.
void FilmSession::ToggleStereogram() {
  show_stereogram_ = !show_stereogram_;
  OrientationMoved();
  if (!show_stereogram_) {
    message_ = "Stereogram hidden";
  } else if (!Orientation()) {
    message_ = "Stereogram: the spots' normals; no orientation for the poles yet";
  } else {
    message_ = "Stereogram of the poles up to index " + std::to_string(kFilmPoleIndex) +
               ", the spots' normals as crosses; a drag on it turns the orientation";
  }
}

// The choice is kept even while the stereogram is hidden and takes effect when it is shown.
void FilmSession::ToggleWulffNet() {
  wulff_net_ = !wulff_net_;
  message_ = wulff_net_ ? "Wulff net every 10 degrees" : "Wulff net hidden";
  if (!show_stereogram_) message_ += "; G shows the stereogram";
}

// A spot whose normal comes back as the zero vector has no direction to plot and is left out. The
// result can therefore be shorter than the list of spots, and its indices need not agree with
// theirs. Without a detector it is empty.
std::vector<math::Vec3d> FilmSession::MeasuredNormals() const {
  std::vector<math::Vec3d> normals;
  const auto detector = FilmDetector();
  if (!detector) return normals;
  normals.reserve(in_.spots.size());
  for (const FilmSpot& s : in_.spots) {
    const math::Vec3d n = detector->PixelToNormal({s.col, s.row});
    if (n.x != 0.0 || n.y != 0.0 || n.z != 0.0) normals.push_back(n);
  }
  return normals;
}

}  // namespace backlaue
