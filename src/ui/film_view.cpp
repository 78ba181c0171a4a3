// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it.
#include "ui/film_view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <memory>
#include <string>

#include "crystal/last_crystal.h"
#include "film/calibration_file.h"
#include "film/dark_spots.h"
#include "film/film_crystal.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "core/number_form.h"
#include "film/kept_solution.h"
#include "film/spots_lock.h"
#include "film/spots_table.h"
#include "identify/many_spot_index.h"
#include "print/film_report.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "platform/keys.h"
#include "platform/pointer.h"
#include "platform/rgb_canvas.h"
#include "film/film_contrast.h"
#include "ui/film_histogram_panel.h"
#include "ui/film_edits.h"
#include "ui/film_job.h"
#include "ui/film_overlay_marks.h"
#include "ui/film_picture.h"
#include "ui/film_status_text.h"
#include "ui/film_view_help.h"
#include "ui/film_viewport.h"

namespace {

constexpr int kStatusHeight = 20;  // the status line at the foot of the window
constexpr int kWaitMs = 100;       // how often a running search is looked at
constexpr int kIdleWaitMs = 1000;
constexpr int kStatusLines = 4;    // at most, for a long message, over the foot of the film
// The edits are written once they have paused this long, and when the view ends: a table of a
// million spots takes seconds to write and flush, too long to wait for at every click.
constexpr auto kSavePause = std::chrono::seconds(2);
constexpr size_t kLongestTyped = 200;  // characters of a crystal file name or values
constexpr double kWheelStep = 1.25;  // zoom of one notch of the wheel
constexpr double kKeyZoom = 1.5;
constexpr double kThresholdStep = 0.5;
constexpr double kSmallestThreshold = 1.0;
constexpr double kLargestThreshold = 100.0;
constexpr int kPickRadius = 12;  // window pixels within which a click takes a spot
constexpr int kSnapRadius = 8;   // image pixels around a click searched for the spot's centre

constexpr uint32_t kStatusBack = 0x101830u;
constexpr uint32_t kStatusText = 0xE0E0E0u;
constexpr uint32_t kFoundColour = 0x40FF40u;
constexpr uint32_t kCentreColour = 0xFF4040u;
constexpr uint32_t kHelpBack = 0x000000u;
constexpr uint32_t kHelpText = 0xFFFFFFu;
constexpr uint32_t kHelpKeys = 0x80FFFFu;


// Residuals of the refinement are a few micrometres: their lines are drawn this much longer.
constexpr double kResidualScale = 20.0;
constexpr uint32_t kResidualColour = 0xFF40FFu;
constexpr uint32_t kOutlierColour = 0xFF4040u;

class FilmViewSession {
 public:
  FilmViewSession(FilmWindow& window, FilmViewInputs inputs, std::ostream* err)
      : window_(window), in_(std::move(inputs)), err_(err),
        pyramid_(BuildFilmPyramid(in_.image.width, in_.image.height, in_.image.pixels)),
        contrast_(AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size())),
        job_([&window] { window.Wake(); }), last_edit_(window.Now()) {
    Fit();
    lock_ = in_.lock ? std::move(*in_.lock) : SpotsLock::Take(in_.image_path);
    in_.lock.reset();
    read_only_ = lock_.state() == SpotsLockState::kTaken;
    // The pixels are what was measured: a table kept under another calibration is placed anew.
    spots_dirty_ = PlaceSpotsOnFilm(in_.spots, in_.calibration);
    message_ = in_.spots.empty() ? "S finds the spots; H shows every key"
                                 : std::to_string(in_.spots.size()) + " spots read back; H shows every key";
    if (read_only_) {
      message_ = "read-only: another film view holds " + FilmSpotsPath(in_.image_path).filename().string() +
                 " (nothing of this view is kept); " + message_;
    } else if (lock_.state() == SpotsLockState::kUnavailable) {
      message_ = lock_.problem() + ": another view could write these spots too; " + message_;
    }
    TakeKeptCrystal();
    if (in_.overlay) RefreshOverlay();
  }

  int Run() {
    Draw();
    for (;;) {
      const auto event = window_.WaitEvent(WaitMs(), job_.running());
      if (!event) {
        job_.Stop();
        return LeaveAtEnd(window_.scripted() ? 3 : 0);
      }
      // Work that ended woke the wait: its result is taken and drawn at once.
      bool redraw = !event->empty() || job_.running();
      if (job_.finished()) {
        job_.Finish();
        redraw = true;
      }
      if (!event->empty() && *event != kKeyEsc && *event != kRedrawKey) leave_unsaved_ = false;
      if (event->empty()) {
        // Nothing came: the progress, or the result, is drawn below.
      } else if (typing_plane_) {
        TypePlane(*event);
      } else if (typing_crystal_) {
        TypeCrystal(*event);
      } else if (*event == kKeyEsc) {
        if (help_ || angles_shown_) {
          help_ = angles_shown_ = false;
        } else if (job_.running()) {
          message_ = job_.label() + " stopped; nothing has changed";
          job_.Stop();
        } else if (LeaveOnEsc()) {
          return 0;
        }
      } else if (const auto pointer = DecodePointerKey(*event)) {
        HandlePointer(*pointer);
      } else if (*event != kRedrawKey) {
        HandleKey(*event);
      }
      if (SaveAfterPause()) redraw = true;
      if (redraw) Draw();
    }
  }

 private:
  int AreaHeight() const { return std::max(1, window_.height() - kStatusHeight); }

  void Fit() { view_ = FitFilmViewport(in_.image.width, in_.image.height, window_.width(), AreaHeight()); }

  void HandleKey(const std::string& key) {
    const double cx = window_.width() / 2.0, cy = AreaHeight() / 2.0;
    const float range = contrast_.white - contrast_.black;
    if (key == "h" || key == "H") {
      help_ = !help_;
    } else if (key == "+" || key == "=") {
      SetView(ZoomFilmViewport(view_, kKeyZoom, cx, cy));
    } else if (key == "-") {
      SetView(ZoomFilmViewport(view_, 1.0 / kKeyZoom, cx, cy));
    } else if (key == "0") {
      Fit();
    } else if (key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown) {
      const double step = window_.width() / 8.0;
      SetView(PanFilmViewport(view_, key == kKeyLeft ? step : key == kKeyRight ? -step : 0.0,
                              key == kKeyUp ? step : key == kKeyDown ? -step : 0.0));
    } else if (key == "c" || key == "C") {
      contrast_ = AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size());
      contrast_.log_scale = log_scale_;
      contrast_.invert = invert_;
      message_ = "Limits at 0.5 % and 99.8 % of the pixels";
    } else if (key == "[" || key == "]") {
      contrast_.black += (key == "[" ? -0.05f : 0.05f) * range;
      if (contrast_.black >= contrast_.white) contrast_.black = contrast_.white - 0.01f * range;
      contrast_.automatic = false;
      message_ = "Black limit " + FilmContrastValueText(contrast_, contrast_.black) + "; C for the automatic contrast";
    } else if (key == "{" || key == "}") {
      contrast_.white += (key == "{" ? -0.05f : 0.05f) * range;
      if (contrast_.white <= contrast_.black) contrast_.white = contrast_.black + 0.01f * range;
      contrast_.automatic = false;
      message_ = "White limit " + FilmContrastValueText(contrast_, contrast_.white) + "; C for the automatic contrast";
    } else if (key == "l" || key == "L") {
      log_scale_ = contrast_.log_scale = !contrast_.log_scale;
      message_ = log_scale_ ? "Log scale" : "Linear scale";
    } else if (key == "i" || key == "I") {
      invert_ = contrast_.invert = !contrast_.invert;
      message_ = invert_ ? "Inverted grey: bright spots dark" : "Grey not inverted";
    } else if (key == "d" || key == "D") {
      ToggleDarkSpots();
    } else if (key == "v" || key == "V") {
      histogram_ = !histogram_;
    } else if (key == "s" || key == "S") {
      StartSpotSearch();
    } else if (key == "," || key == ".") {
      in_.search.threshold = std::clamp(in_.search.threshold + (key == "," ? -kThresholdStep : kThresholdStep),
                                        kSmallestThreshold, kLargestThreshold);
      StartSpotSearch();
    } else if (key == "b" || key == "B") {
      setting_centre_ = !setting_centre_;
      message_ = setting_centre_ ? "Click where the beam meets the film" : "The beam centre stays";
    } else if (key == "o" || key == "O") {
      if (!in_.overlay || !in_.overlay->oriented) {
        message_ = in_.overlay ? "No orientation yet: X indexes the spots"
                               : "No orientation to show: K takes the crystal, X indexes the spots";
      } else {
        show_overlay_ = !show_overlay_;
        message_ = show_overlay_ ? std::to_string(overlay_.size()) + " simulated spots on the film"
                                 : "Simulated spots hidden";
      }
    } else if (key == "n" || key == "N") {
      labels_ = NextOverlayLabels(labels_, OverlayHasIntensities(overlay_));
      message_ = OverlayLabelsMessage(labels_, OverlayHasIntensities(overlay_)) + (show_overlay_ ? "" : "; O shows them");
    } else if (key == "x" || key == "X") {
      StartIndexing();
    } else if (key == kKeyTab) {
      NextOrientation();
    } else if (key == "r" || key == "R") {
      StartRefinement();
    } else if (key == "a" || key == "A") {
      if (!refinement_) {
        message_ = "The setting angles need a refined orientation: X, then R";
      } else {
        typing_plane_ = true;
        typed_.clear();
      }
    } else if (key == "p" || key == "P") {
      WriteReport();
    } else if (key == "u" || key == "U") {
      Undo();
    } else if (key == "k" || key == "K") {
      if (job_.running()) {
        message_ = "The crystal stays while " + job_.label() + " runs; Esc stops it";
      } else {
        typing_crystal_ = true;
        typed_.clear();
      }
    }
  }

  // Every change of the view keeps some of the film in the window.
  void SetView(const FilmViewport& view) {
    view_ = KeepFilmInSight(view, in_.image.width, in_.image.height, window_.width(), AreaHeight());
  }

  void HandlePointer(const PointerEvent& p) {
    pointer_x_ = p.x;
    pointer_y_ = p.y;
    switch (p.kind) {
      case PointerKind::kWheel:
        SetView(ZoomFilmViewport(view_, std::pow(kWheelStep, -p.notches), p.x, p.y));
        break;
      case PointerKind::kDrag:
        SetView(PanFilmViewport(view_, p.x2 - p.x, p.y2 - p.y));
        pointer_x_ = p.x2;
        pointer_y_ = p.y2;
        break;
      case PointerKind::kClick:
        if (p.y >= AreaHeight()) break;
        if (setting_centre_) {
          SetCentre(WindowToImage(view_, p.x, p.y));
        } else {
          AddSpot(WindowToImage(view_, p.x, p.y));
        }
        break;
      case PointerKind::kRightClick:
        if (p.y < AreaHeight()) RemoveSpot(p.x, p.y);
        break;
      case PointerKind::kMove: break;
    }
  }

  // A detector above the crystal: its centre is the foot of the perpendicular, not the beam's.
  bool TopDetector() const { return in_.calibration.placement == DetectorPlacement::kTop; }

  bool OnImage(const ImagePoint& at) const {
    return at.col >= -0.5 && at.row >= -0.5 && at.col < in_.image.width - 0.5 && at.row < in_.image.height - 0.5;
  }

  // The spot nearest to the click within kSnapRadius pixels, measured as the search measures
  // spots, with a lower threshold, since the user has seen it; none where no peak stands.
  void AddSpot(const ImagePoint& at) {
    if (!OnImage(at)) {
      message_ = "That is off the image: no spot added";
      return;
    }
    const int c0 = static_cast<int>(std::lround(at.col)), r0 = static_cast<int>(std::lround(at.row));
    if (!TopDetector() &&
        std::hypot(at.col - in_.calibration.centre_col, at.row - in_.calibration.centre_row) <=
            in_.calibration.mask_radius_px) {
      message_ = in_.calibration.placement == DetectorPlacement::kTransmission ? "That is behind the beam stop: no spot there"
                                                                              : "That is in the collimator hole: no spot there";
      return;
    }
    const int margin = 4 * in_.search.background_tile;
    const int x0 = std::max(0, c0 - margin), y0 = std::max(0, r0 - margin);
    const int x1 = std::min(in_.image.width - 1, c0 + margin), y1 = std::min(in_.image.height - 1, r0 + margin);
    FilmImage crop;
    crop.width = x1 - x0 + 1;
    crop.height = y1 - y0 + 1;
    crop.full_scale = in_.image.full_scale;
    crop.pixels.resize(static_cast<size_t>(crop.width) * crop.height);
    for (int r = 0; r < crop.height; ++r) {
      std::copy_n(in_.image.pixels.begin() + static_cast<std::ptrdiff_t>((y0 + r) * static_cast<size_t>(in_.image.width) + x0),
                  crop.width, crop.pixels.begin() + static_cast<std::ptrdiff_t>(r * static_cast<size_t>(crop.width)));
    }
    FilmCalibration shifted = in_.calibration;
    shifted.centre_col -= x0;
    shifted.centre_row -= y0;
    SpotSearchSettings settings = in_.search;
    settings.threshold = std::max(kSmallestThreshold, in_.search.threshold / 2.0);
    settings.max_spots = kMaxFilmSpots;
    std::optional<FilmSpot> best;
    if (const auto found = FindSpots(crop, shifted, settings)) {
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
    const FilmPoint film = PixelToFilm(in_.calibration, spot.col, spot.row);
    spot.x_cm = film.x_cm;
    spot.y_cm = film.y_cm;
    in_.spots.push_back(spot);
    edits_.Added();
    SpotsEdited();
    message_ = "Spot " + std::to_string(in_.spots.size()) + " added at " + FixedText(spot.col, 1) + ", " +
               FixedText(spot.row, 1);
  }

  void RemoveSpot(int x, int y) {
    size_t nearest = in_.spots.size();
    double best = kPickRadius * kPickRadius;
    for (size_t i = 0; i < in_.spots.size(); ++i) {
      const WindowPoint w = ImageToWindow(view_, in_.spots[i].col, in_.spots[i].row);
      const double d2 = (w.x - x) * (w.x - x) + (w.y - y) * (w.y - y);
      if (d2 <= best) {
        best = d2;
        nearest = i;
      }
    }
    if (nearest == in_.spots.size()) {
      message_ = "No spot there to remove";
      return;
    }
    edits_.Removed(nearest, in_.spots[nearest]);
    in_.spots.erase(in_.spots.begin() + static_cast<std::ptrdiff_t>(nearest));
    SpotsEdited();
    message_ = "Spot removed; " + std::to_string(in_.spots.size()) + " left";
  }

  void SetCentre(const ImagePoint& at) {
    FilmCalibration moved = in_.calibration;
    moved.centre_col = at.col;
    moved.centre_row = at.row;
    if (const std::string error = FilmCalibrationError(moved); !error.empty()) {
      message_ = error;
      return;
    }
    edits_.CentreMoved(in_.calibration);
    in_.calibration = moved;
    setting_centre_ = false;
    CentreEdited();
    message_ = std::string(TopDetector() ? "Foot of the normal" : "Beam centre") + " at " + FixedText(at.col, 1) +
               ", " + FixedText(at.row, 1);
  }

  // The spots changed: what was indexed or refined from the old ones no longer holds, and the
  // new ones are written after a pause.
  void SpotsEdited() {
    ForgetOrientations();
    spots_dirty_ = true;
    last_edit_ = window_.Now();
  }

  void CentreEdited() {
    PlaceSpotsOnFilm(in_.spots, in_.calibration);
    ForgetOrientations();
    calibration_dirty_ = true;
    spots_dirty_ = spots_dirty_ || !in_.spots.empty();
    last_edit_ = window_.Now();
    if (in_.overlay) RefreshOverlay();
  }

  void Undo() {
    const auto undone = edits_.Undo(in_.spots, in_.calibration);
    if (!undone) {
      message_ = "Nothing to undo";
      return;
    }
    const std::string count = std::to_string(in_.spots.size()) + " spots";
    switch (*undone) {
      case FilmEditKind::kAdd: message_ = "Undone: the spot added is gone; " + count; break;
      case FilmEditKind::kRemove: message_ = "Undone: the spot removed is back; " + count; break;
      case FilmEditKind::kSpots: message_ = "Undone: the spots before the search are back; " + count; break;
      case FilmEditKind::kCentre:
        message_ = std::string("Undone: the ") + (TopDetector() ? "foot of the normal" : "beam centre") + " is back at " + FixedText(in_.calibration.centre_col, 1) + ", " +
                   FixedText(in_.calibration.centre_row, 1);
        CentreEdited();
        return;
    }
    SpotsEdited();
  }

  bool Dirty() const { return !read_only_ && (spots_dirty_ || calibration_dirty_ || solution_dirty_); }

  int WaitMs() const {
    int wait = job_.running() ? kWaitMs : kIdleWaitMs;
    if (Dirty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kSavePause - (window_.Now() - last_edit_));
      wait = static_cast<int>(std::clamp<long long>(left.count(), 1, wait));
    }
    return wait;
  }

  // True when it wrote and failed: the message then says why, and it tries again after a pause.
  bool SaveAfterPause() {
    if (!Dirty() || window_.Now() - last_edit_ < kSavePause) return false;
    if (Save()) return false;
    last_edit_ = window_.Now();
    return true;
  }

  // Writes what changed: the calibration, the spots and the orientation. False when a write
  // failed; the message says why and what failed stays to be written.
  bool Save() {
    if (read_only_) return true;  // another view keeps these files
    bool saved = true;
    const auto wrote = [&](const Status& status) {
      if (!status) {
        message_ = status.error;
        saved = false;
      }
      return status.ok();
    };
    if (calibration_dirty_ && wrote(WriteFilmCalibration(FilmCalibrationPath(in_.image_path), in_.calibration))) {
      calibration_dirty_ = false;
    }
    if (spots_dirty_ && wrote(WriteSpotsTable(FilmSpotsPath(in_.image_path), in_.spots))) spots_dirty_ = false;
    // A crystal taken since has no orientation to keep yet.
    if (solution_dirty_ && (!in_.overlay || !in_.overlay->oriented ||
                            wrote(WriteKeptSolution(FilmSolutionPath(in_.image_path), CurrentSolution())))) {
      solution_dirty_ = false;
    }
    return saved;
  }

  // Esc leaves once everything is written; when a write failed the view stays with the reason,
  // and a second Esc leaves without it.
  bool LeaveOnEsc() {
    if (Save() || leave_unsaved_) return true;
    message_ += "; Esc again leaves without it";
    leave_unsaved_ = true;
    return false;
  }

  int LeaveAtEnd(int status) {
    if (Save()) return status;
    if (err_) *err_ << "film: " << message_ << "\n";
    return 1;
  }

  void RefreshOverlay() {
    if (!in_.overlay->oriented) return;
    overlay_ = SimulateOverlaySpots(*in_.overlay, in_.calibration, in_.image.width, in_.image.height);
  }

  // Dark spots on a light ground: the image is inverted for the search, the clicks and the
  // contrast, and the choice kept in IMAGE.calib. The spots found stay where they are.
  void ToggleDarkSpots() {
    if (job_.running()) {
      message_ = "The image stays while " + job_.label() + " runs; Esc stops it";
      return;
    }
    in_.calibration.dark_spots = !in_.calibration.dark_spots;
    InvertFilmImage(in_.image);
    pyramid_ = BuildFilmPyramid(in_.image.width, in_.image.height, in_.image.pixels);
    contrast_ = AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size());
    contrast_.log_scale = log_scale_;
    contrast_.invert = invert_;
    calibration_dirty_ = true;
    last_edit_ = window_.Now();
    message_ = in_.calibration.dark_spots ? "Dark spots: the image is inverted; S finds them"
                                          : "Bright spots: the image as it is; S finds them";
  }

  void StartSpotSearch() {
    const FilmImage* image = &in_.image;
    const FilmCalibration calibration = in_.calibration;
    const SpotSearchSettings settings = in_.search;
    job_.Start("Searching for spots", [this, image, calibration, settings](const std::atomic<bool>&,
                                                                            std::atomic<int>&, std::atomic<int>&) {
      auto result = std::make_shared<Result<SpotSearchResult>>(FindSpots(*image, calibration, settings));
      return FilmJob::Result([this, result] { TakeSpots(*result); });
    });
    message_ = "Searching for spots at " + FixedText(in_.search.threshold, 1) + " sigma...";
  }

  void TakeSpots(Result<SpotSearchResult>& result) {
    if (!result) {
      message_ = result.error;
      return;
    }
    edits_.SpotsReplaced(std::move(in_.spots));
    in_.spots = std::move(result->spots);
    SpotsEdited();
    message_ = std::to_string(in_.spots.size()) + " spots at " + FixedText(in_.search.threshold, 1) + " sigma (" +
               std::to_string(result->hot_pixels) + " hot pixels, " + std::to_string(result->line_defects) +
               " line defects" +
               (result->invalid_pixels ? ", " + std::to_string(result->invalid_pixels) + " invalid pixels" : "") +
               " left out)";
    if (!in_.calibration.dark_spots && !DarkSpotsHint(in_.image, in_.calibration, *result).empty())
      message_ += "; the spots may be dark on a light ground: D inverts the image";
  }

  // The spots changed: what was indexed or refined from the old ones no longer holds.
  void ForgetOrientations() {
    index_.reset();
    refinement_.reset();
    angle_lines_.clear();
  }

  std::vector<LaueSpot> LaueSpots() const {
    std::vector<LaueSpot> spots;
    spots.reserve(in_.spots.size());
    for (const FilmSpot& s : in_.spots) spots.push_back({s.x_cm, s.y_cm, s.intensity, std::nullopt, PixelPosition{s.col, s.row}});
    return spots;
  }

  bool CanOrient() {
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

  void StartIndexing() {
    if (!CanOrient()) return;
    ManySpotSettings settings;
    settings.max_index = in_.overlay->max_index;
    settings.threads = 0;
    const CrystalDefinition crystal = in_.overlay->crystal;
    job_.Start("Indexing", [this, crystal, settings, spots = LaueSpots()](const std::atomic<bool>& cancel,
                                                                          std::atomic<int>& done, std::atomic<int>& total) {
      IndexControl control;
      control.cancel = &cancel;
      control.progress = [&done, &total](int d, int t) {
        total = t;
        done = d;
      };
      auto index = std::make_shared<ManySpotIndex>(IndexManySpots(crystal, spots, settings, control));
      return FilmJob::Result([this, index] { TakeIndex(std::move(*index)); });
    });
    message_ = "Indexing " + std::to_string(in_.spots.size()) + " spots...";
  }

  void TakeIndex(ManySpotIndex index) {
    refinement_.reset();
    angle_lines_.clear();
    if (index.orientations.empty()) {
      index_.reset();
      message_ = UniquenessNote(index);
      return;
    }
    index_ = std::move(index);
    current_ = 0;
    solution_dirty_ = true;
    ShowOrientation(index_->orientations.front().u);
  }

  void ShowOrientation(const Matrix3d& u) {
    MatrixOrientation matrix;
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) matrix.u[i][j] = u[i][j];
    }
    in_.overlay->orientation = matrix;
    in_.overlay->oriented = true;
    RefreshOverlay();
    show_overlay_ = true;
    if (index_) {
      const IndexedOrientation& o = index_->orientations[current_];
      message_ = "Orientation " + std::to_string(current_ + 1) + " of " + std::to_string(index_->orientations.size()) +
                 ": " + std::to_string(o.matched) + " of " + std::to_string(index_->spot_count) + " spots, rms " +
                 FixedText(o.rms_degrees, 3) + " deg, " + std::to_string(o.equivalents) + " merged. " + UniquenessNote(*index_);
    }
  }

  void NextOrientation() {
    if (!index_) {
      message_ = "No orientations to step through: X indexes the spots";
      return;
    }
    current_ = (current_ + 1) % index_->orientations.size();
    refinement_.reset();
    angle_lines_.clear();
    solution_dirty_ = true;
    ShowOrientation(index_->orientations[current_].u);
  }

  void StartRefinement() {
    if (!CanOrient()) return;
    // From the orientation indexed, else from the one kept beside the image.
    if (!index_ && !kept_u_) {
      message_ = "Refinement starts from an indexed orientation: X indexes the spots";
      return;
    }
    RefinementSettings settings;
    settings.max_index = in_.overlay->max_index;
    FilmGeometry start;
    start.distance_cm = in_.overlay->crystal.distance;
    const CrystalDefinition crystal = in_.overlay->crystal;
    const Matrix3d u = index_ ? index_->orientations[current_].u : *kept_u_;
    job_.Start("Refining", [this, crystal, settings, start, u, spots = LaueSpots()](
                               const std::atomic<bool>& cancel, std::atomic<int>& done, std::atomic<int>&) {
      RefinementControl control;
      control.cancel = &cancel;
      control.progress = [&done](int round) { done = round; };
      auto refined = std::make_shared<Refinement>(RefineOrientation(crystal, spots, u, start, settings, control));
      return FilmJob::Result([this, refined] { TakeRefinement(std::move(*refined)); });
    });
    message_ = "Refining the orientation and the camera...";
  }

  void TakeRefinement(Refinement refined) {
    refinement_ = std::move(refined);
    solution_dirty_ = true;
    angle_lines_.clear();
    ShowOrientation(refinement_->u);
    const RefinedParameter& d = refinement_->parameters[kDistance];
    // Matches that still changed after the last round make no result to rely on: say so first.
    message_ = std::string(refinement_->settled ? "Refined" : "Not converged (the matches still changed)") +
               ": rms " + FixedText(refinement_->rms_cm * 1e4, 1) + " um (" + FixedText(refinement_->rms_degrees, 4) +
               " deg), " + std::to_string(refinement_->spots_used) + " spots, " +
               std::to_string(refinement_->outliers) + " outliers; distance " + ValueText(d, 4) +
               " cm; residuals drawn " + FixedText(kResidualScale, 0) + " times longer";
  }

  static std::string ValueText(const RefinedParameter& p, int decimals) {
    switch (p.state) {
      case ParameterState::kRefined: return FixedText(p.value, decimals) + " +- " + FixedText(p.sigma, decimals);
      case ParameterState::kUndetermined: return FixedText(p.value, decimals) + " (not determined)";
      case ParameterState::kFixed: break;
    }
    return FixedText(p.value, decimals) + " (fixed)";
  }

  // The plane of the setting angles, typed on the status line: digits, signs and blanks, then Enter.
  void TypePlane(const std::string& key) {
    if (key == kKeyEsc) {
      typing_plane_ = false;
      message_ = "No setting angles asked for";
    } else if (key == kKeyBackspace) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (key == kKeyEnter) {
      typing_plane_ = false;
      ShowSettingAngles();
    } else if (key.size() == 1 && (std::isdigit(static_cast<unsigned char>(key[0])) || key[0] == '-' || key[0] == ' ' ||
                                   key[0] == ',') && typed_.size() < 24) {
      typed_ += key;
    }
  }

  // The crystal file name or nine values, typed on the status line, then Enter.
  void TypeCrystal(const std::string& key) {
    if (key == kKeyEsc) {
      typing_crystal_ = false;
      message_ = "The crystal stays";
    } else if (key == kKeyBackspace) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (key == kKeyEnter) {
      typing_crystal_ = false;
      TakeCrystal(typed_);
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32 && key[0] != 127 &&
               typed_.size() < kLongestTyped) {
      typed_ += key;
    }
  }

  void TakeCrystal(const std::string& typed) {
    const auto crystal = CrystalOfText(typed);
    if (!crystal) {
      message_ = crystal.error;
      return;
    }
    FilmOverlaySource source;
    source.crystal = *crystal;
    source.max_index = in_.overlay ? in_.overlay->max_index : in_.max_index;
    source.oriented = false;
    in_.overlay = source;
    overlay_.clear();
    show_overlay_ = false;
    kept_u_.reset();
    ForgetOrientations();
    message_ = "Crystal " + CrystalText(*crystal);
    // The last crystal, as the crystal dialogues keep it, for the next start.
    if (!in_.last_crystal_file.empty()) {
      const Status kept = WithFileName(in_.last_crystal_file, WriteFileAtomically(in_.last_crystal_file, FormatLastCrystal(*crystal)));
      message_ += kept ? " (kept in " + in_.last_crystal_file.filename().string() + ")" : " (" + kept.error + ")";
    }
    message_ += "; X indexes the spots";
  }

  static std::string CrystalText(const CrystalDefinition& crystal) {
    std::string text = FormatLastCrystal(crystal);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // The crystal of the last-crystal file when none was given, and the orientation kept beside
  // the image when it is one of this crystal; a kept refinement is fitted again from it.
  void TakeKeptCrystal() {
    std::string notes;
    const auto note = [&notes](const std::string& text) { notes += "; " + text; };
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
        in_.overlay->orientation = matrix;
        in_.overlay->oriented = true;
        show_overlay_ = true;
        note("orientation of " + name + (kept->refined ? " refined again" : ""));
        if (kept->refined && in_.spots.size() >= 3) {
          const std::string said = message_;
          StartRefinement();
          message_ = said;
        }
      }
    }
    message_ += notes;
  }

  // The orientation shown, with what indexed or refined it, as it is kept beside the image.
  KeptSolution CurrentSolution() const {
    KeptSolution kept;
    kept.crystal = in_.overlay->crystal;
    if (const auto* matrix = std::get_if<MatrixOrientation>(&in_.overlay->orientation)) kept.u = matrix->u;
    kept.spots = static_cast<int>(in_.spots.size());
    if (refinement_) {
      kept.matched = refinement_->spots_used;
      kept.rms_degrees = refinement_->rms_degrees;
      for (const SpotFit& fit : refinement_->spots) {
        kept.indices.push_back(fit.outlier ? std::nullopt : fit.indices);
      }
      kept.refined = true;
      kept.rms_cm = refinement_->rms_cm;
      kept.outliers = refinement_->outliers;
      for (int i = 0; i < kRefinedParameters; ++i) {
        const RefinedParameter& p = refinement_->parameters[static_cast<size_t>(i)];
        if (p.state == ParameterState::kFixed) continue;
        kept.parameters.push_back({RefinedParameterName(i), p.value,
                                   p.state == ParameterState::kRefined ? std::optional<double>(p.sigma) : std::nullopt});
      }
    } else if (index_) {
      const IndexedOrientation& o = index_->orientations[current_];
      kept.matched = o.matched;
      kept.rms_degrees = o.rms_degrees;
      kept.indices = o.indices;
    }
    return kept;
  }

  void ShowSettingAngles() {
    std::string text = typed_;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    std::vector<int> hkl;
    for (int v = 0; in >> v;) hkl.push_back(v);
    const bool hexagonal = in_.overlay->crystal.system == kHexagonal;
    // On hexagonal axes h k i l may be typed; i is -(h + k).
    if (hexagonal && hkl.size() == 4) hkl.erase(hkl.begin() + 2);
    if (hkl.size() != 3 || !in.eof() || std::all_of(hkl.begin(), hkl.end(), [](int v) { return v == 0; }) ||
        std::any_of(hkl.begin(), hkl.end(), [](int v) { return std::abs(v) > 99; })) {
      message_ = "Non possible indexes: type three whole numbers h k l, not all 0";
      return;
    }
    const Vec3 plane{static_cast<float>(hkl[0]), static_cast<float>(hkl[1]), static_cast<float>(hkl[2])};
    const auto setting = SettingAnglesOfPlane(*refinement_, in_.overlay->crystal, plane);
    if (!setting) {
      message_ = "The plane has no direction in the cell";
      return;
    }
    angle_lines_.clear();
    angle_lines_.push_back("Setting angles of the plane " + std::to_string(hkl[0]) + " " + std::to_string(hkl[1]) + " " +
                           std::to_string(hkl[2]) + " (degrees)");
    for (size_t pair = 0; pair < 4; ++pair) {
      std::string line = "Pair " + std::to_string(pair + 1) + ":";
      for (size_t k = 0; k < 2; ++k) {
        const SettingAngle& a = setting->angles[2 * pair + k];
        std::string name = a.name;
        // pair1_alpha_deg: the rotation's name between the underscores.
        const size_t first = name.find('_'), last = name.rfind('_');
        if (first != std::string::npos && last > first) name = name.substr(first + 1, last - first - 1);
        if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        line += "  " + name + " " + FixedText(a.value, 3) + (a.has_sigma ? " +- " + FixedText(a.sigma, 3) : "");
      }
      angle_lines_.push_back(line);
    }
    if (!setting->note.empty()) angle_lines_.push_back(setting->note);
    angles_shown_ = true;
    message_ = "Setting angles shown; Esc closes them";
  }

  void WriteReport() {
    if (!in_.overlay || !in_.overlay->oriented) {
      message_ = "The report needs an orientation: X indexes the spots";
      return;
    }
    std::vector<PixelPoint> found;
    for (const FilmSpot& s : in_.spots) found.push_back({s.col, s.row});
    FilmReport report{in_.image_path.filename().string(),
                      {in_.image, in_.calibration, contrast_, overlay_, found, labels_},
                      in_.overlay->crystal,
                      std::nullopt,
                      {},
                      {},
                      index_ ? UniquenessNote(*index_) : std::string()};
    if (const auto* matrix = std::get_if<MatrixOrientation>(&in_.overlay->orientation)) report.u = matrix->u;
    if (refinement_) {
      for (int i = 0; i < kRefinedParameters; ++i) {
        const RefinedParameter& p = refinement_->parameters[static_cast<size_t>(i)];
        if (p.state == ParameterState::kFixed) continue;
        report.refined.push_back({RefinedParameterName(i), p.value, p.sigma, p.state == ParameterState::kRefined});
      }
      report.refined.push_back({"rms_cm", refinement_->rms_cm, 0.0, true, false});
      report.refined.push_back({"rms_deg", refinement_->rms_degrees, 0.0, true, false});
    }
    for (size_t i = 0; i < angle_lines_.size(); ++i) report.setting_angles.push_back(angle_lines_[i]);
    // The PDF to print, and the same page as a picture to look at or send.
    std::filesystem::path pdf = in_.image_path, png = in_.image_path;
    pdf += ".report.pdf";
    png += ".report.png";
    const Status written = WriteFilmReports(report, {pdf, png});
    message_ = written ? "Report written to " + PrintableText(pdf.string()) + " and " + PrintableText(png.filename().string()) : written.error;
  }

  // Every pixel is drawn again each time: the film over the area, the status line below it.
  void Draw() {
    if (picture_.width != window_.width() || picture_.height != window_.height()) {
      picture_ = RgbPicture(window_.width(), window_.height());
    }
    RgbPicture& picture = picture_;
    const int area = AreaHeight();
    DrawFilmPicture(pyramid_, view_, MakeGreyScale(contrast_), picture, area);
    DrawMarks(picture);
    if (histogram_) histogram_panel_.Draw(picture, area, in_.image.pixels, contrast_);
    DrawStatus(picture, area);
    if (help_) DrawHelp(picture);
    if (angles_shown_ && !help_) DrawBox(picture, angle_lines_);
    window_.Present(picture);
  }

  void DrawMarks(RgbPicture& picture) const {
    const WindowPoint centre = ImageToWindow(view_, in_.calibration.centre_col, in_.calibration.centre_row);
    const int cx = static_cast<int>(std::lround(centre.x)), cy = static_cast<int>(std::lround(centre.y));
    // The centre is where the beam meets a back or transmission film, and the foot of the
    // perpendicular from the crystal on a top detector, which has no hole or beam stop.
    if (in_.calibration.mask_radius_px > 0 && !TopDetector()) {
      DrawCircle(picture, cx, cy, static_cast<int>(std::lround(in_.calibration.mask_radius_px * view_.scale)),
                 kCentreColour);
    }
    DrawCross(picture, cx, cy, 6, kCentreColour);
    if (show_overlay_) {
      DrawOverlayMarks(picture, AreaHeight(), view_, in_.image.width, in_.image.height, overlay_, labels_);
    }
    for (const FilmSpot& s : in_.spots) {
      const WindowPoint w = ImageToWindow(view_, s.col, s.row);
      DrawCross(picture, static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)), 4, kFoundColour);
    }
    if (!refinement_) return;
    // Each matched spot's residual, from the measured spot towards its predicted place.
    for (size_t i = 0; i < refinement_->spots.size() && i < in_.spots.size(); ++i) {
      const SpotFit& fit = refinement_->spots[i];
      if (!fit.indices) continue;
      const FilmSpot& s = in_.spots[i];
      const PixelPoint predicted = FilmToPixel(in_.calibration, fit.predicted[0], fit.predicted[1]);
      const WindowPoint from = ImageToWindow(view_, s.col, s.row);
      const WindowPoint to = ImageToWindow(view_, s.col + kResidualScale * (predicted.col - s.col),
                                           s.row + kResidualScale * (predicted.row - s.row));
      DrawLine(picture, static_cast<int>(std::lround(from.x)), static_cast<int>(std::lround(from.y)),
               static_cast<int>(std::lround(to.x)), static_cast<int>(std::lround(to.y)),
               fit.outlier ? kOutlierColour : kResidualColour);
    }
  }

  static std::string IndexLabel(const OverlaySpot& s) {
    return std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l);
  }

  // What lies under the pointer: the pixel, its value and film place, or a simulated reflection.
  std::string PointerText() const {
    if (pointer_y_ < 0 || pointer_y_ >= AreaHeight()) return "";
    if (show_overlay_) {
      for (const OverlaySpot& s : overlay_) {
        const WindowPoint w = ImageToWindow(view_, s.col, s.row);
        if (std::hypot(w.x - pointer_x_, w.y - pointer_y_) <= 6.0) {
          return "(" + IndexLabel(s) + ") Bragg angle " + FixedText(s.bragg_deg, 2) + "\xb0 d " + FixedText(s.spacing, 4) + " \xc5";
        }
      }
    }
    const ImagePoint p = WindowToImage(view_, pointer_x_, pointer_y_);
    if (!OnImage(p)) return "";
    const int c = static_cast<int>(std::lround(p.col)), r = static_cast<int>(std::lround(p.row));
    const FilmPoint film = PixelToFilm(in_.calibration, c, r);
    return std::to_string(c) + "," + std::to_string(r) + " = " + FixedText(in_.image.At(c, r), 0) + "  x " +
           FixedText(film.x_cm, 3) + " y " + FixedText(film.y_cm, 3) + " cm";
  }

  void DrawStatus(RgbPicture& picture, int area) const {
    FillRect(picture, 0, area, picture.width - 1, picture.height - 1, kStatusBack);
    std::string right = std::to_string(in_.spots.size()) + " spots  " + FixedText(in_.search.threshold, 1) +
                        " sigma  zoom " + FixedText(100.0 * view_.scale, 0) + "%";
    right = FilmContrastText(contrast_) + "  " + right;
    const std::string under = PointerText();
    if (!under.empty()) right = under + "  |  " + right;
    if (read_only_) right = "read-only  " + right;
    const int columns = picture.width / kGlyphWidth;
    std::string left = message_;
    if (job_.running()) left = job_.Progress();
    if (typing_plane_) left = "Plane h k l for the setting angles (Enter, Esc): " + typed_ + "_";
    if (typing_crystal_) left = "Crystal: a file name, or system,lattice,a,b,c,gamma,beta,alpha,distance (Enter, Esc): " +
                                typed_ + "_";
    // The read-out keeps its place at the right of the bottom line; a longer message goes on in
    // lines above it, over the foot of the film, rather than be cut.
    const size_t width = static_cast<size_t>(std::max(1, columns - 1));
    if (right.size() > width) right.erase(0, right.size() - width);
    // Three blanks at least between the message and the read-out; the read-out has the bottom
    // line to itself when less than a few characters would be left beside it.
    const size_t gap = 3, fewest = 8;
    const bool beside = right.size() + gap + fewest <= width;
    std::vector<std::string> lines =
        StatusMessageLines(left, width, beside ? width - right.size() - gap : width, kStatusLines);
    if (!beside) lines.push_back("");
    const int top = area - static_cast<int>(lines.size() - 1) * kStatusHeight;
    if (top < area) FillRect(picture, 0, top, picture.width - 1, area - 1, kStatusBack);
    const int y = area + (kStatusHeight - kGlyphHeight) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
      DrawText(picture, 4, y - static_cast<int>(lines.size() - 1 - i) * kStatusHeight, lines[i], kStatusText);
    }
    DrawText(picture, picture.width - 4 - static_cast<int>(right.size()) * kGlyphWidth, y, right, kStatusText);
  }

  void DrawHelp(RgbPicture& picture) const {
    const int lines = static_cast<int>(kFilmViewHelp.size());
    const int w = 68 * kGlyphWidth, h = (lines + 2) * kGlyphHeight;
    const int x0 = std::max(0, (picture.width - w) / 2), y0 = std::max(0, (AreaHeight() - h) / 2);
    FillRect(picture, x0, y0, x0 + w, y0 + h, kHelpBack);
    for (int i = 0; i < lines; ++i) {
      const int y = y0 + (i + 1) * kGlyphHeight;
      DrawText(picture, x0 + kGlyphWidth, y, kFilmViewHelp[static_cast<size_t>(i)].keys, kHelpKeys);
      DrawText(picture, x0 + 17 * kGlyphWidth, y, kFilmViewHelp[static_cast<size_t>(i)].action, kHelpText);
    }
  }

  // Lines of text in a black box in the middle of the film.
  void DrawBox(RgbPicture& picture, const std::vector<std::string>& lines) const {
    size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    const int w = static_cast<int>(widest + 2) * kGlyphWidth, h = static_cast<int>(lines.size() + 2) * kGlyphHeight;
    const int x0 = std::max(0, (picture.width - w) / 2), y0 = std::max(0, (AreaHeight() - h) / 2);
    FillRect(picture, x0, y0, x0 + w, y0 + h, kHelpBack);
    for (size_t i = 0; i < lines.size(); ++i) {
      DrawText(picture, x0 + kGlyphWidth, y0 + static_cast<int>(i + 1) * kGlyphHeight, lines[i], i == 0 ? kHelpKeys : kHelpText);
    }
  }

  FilmWindow& window_;
  FilmViewInputs in_;
  std::ostream* err_;
  FilmPyramid pyramid_;
  FilmContrast contrast_;
  bool log_scale_ = false, invert_ = false;
  bool histogram_ = false;
  FilmHistogramPanel histogram_panel_;
  FilmViewport view_;
  std::vector<OverlaySpot> overlay_;
  bool show_overlay_ = false;
  OverlayLabels labels_ = OverlayLabels::kAll;
  bool help_ = false;
  bool setting_centre_ = false;
  int pointer_x_ = -1, pointer_y_ = -1;
  std::string message_;
  FilmJob job_;
  RgbPicture picture_;  // kept from frame to frame, so that a redraw allocates nothing
  std::optional<ManySpotIndex> index_;
  size_t current_ = 0;  // the orientation of index_ shown
  std::optional<Refinement> refinement_;
  bool typing_plane_ = false;
  bool typing_crystal_ = false;
  std::string typed_;
  std::vector<std::string> angle_lines_;
  bool angles_shown_ = false;
  SpotsLock lock_;
  bool read_only_ = false;  // another view holds the spots: nothing is written
  FilmEditHistory edits_;
  // What is not yet written, since the last edit at last_edit_.
  bool spots_dirty_ = false, calibration_dirty_ = false, solution_dirty_ = false;
  FilmWindow::Clock::time_point last_edit_;
  bool leave_unsaved_ = false;  // Esc after a failed write leaves without it
  std::optional<Matrix3d> kept_u_;  // the orientation read back, which R refines without X
};

}  // namespace

int RunFilmView(FilmWindow& window, FilmViewInputs inputs, std::ostream* err) {
  FilmViewSession session(window, std::move(inputs), err);
  return session.Run();
}
