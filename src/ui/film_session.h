// The film session: the image, its calibration, spots, contrast, crystal, the orientations found
// and refined, and the commands on them, apart from any window, so that they can be driven and
// tested without one. The film view maps events to these commands and draws what they leave.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "image/film_calibration.h"
#include "image/film_contrast.h"
#include "image/film_image.h"
#include "film/kept_solution.h"
#include "film/overlay_labels.h"
#include "film/overlay_spots.h"
#include "image/spot_search.h"
#include "image/spots_lock.h"
#include "identify/many_spot_index.h"
#include "solutions/refinement.h"
#include "ui/film_edits.h"
#include "ui/film_viewport.h"

struct FilmViewInputs {
  std::filesystem::path image_path;  // the spots go to IMAGE.spots.csv, the calibration to IMAGE.calib
  FilmImage image;
  FilmCalibration calibration;
  SpotSearchSettings search;
  // Read back from IMAGE.spots.csv when it was there; their film coordinates are placed again
  // from their pixels under the calibration in force.
  std::vector<FilmSpot> spots;
  // The crystal and orientation whose simulated spots can be shown (O); none without --crystal.
  std::optional<FilmOverlaySource> overlay;
  // Without an overlay the crystal of this last-crystal file (the working directory's
  // XTALULT.ORN), when it is there; K takes another and writes it here. Empty: none.
  std::filesystem::path last_crystal_file;
  int16_t max_index = 12;  // of a crystal taken in the window
  // The lock of the image's spots (film/spots_lock.h) when the caller took it; else the view takes it.
  std::optional<SpotsLock> lock;
};

class FilmSession;

// What long work may look at while it runs: a stop request, and its progress. Any may be null.
struct FilmWorkControl {
  const std::atomic<bool>* stop = nullptr;
  std::atomic<int>* done = nullptr;
  std::atomic<int>* total = nullptr;
};

// Long work of a command (the spot search, indexing, refinement): `run` may run on another thread,
// since it reads only what it took from the session (and the image, which stays while it runs);
// what it returns hands the result to the session, on the session's own thread.
struct FilmWork {
  std::string label;  // "Searching for spots": what the status line says while it runs
  std::function<std::function<void(FilmSession&)>(const FilmWorkControl&)> run;
};

// Runs the work here and now and hands its result over: the commands without a window.
void RunFilmWork(FilmSession& session, const std::optional<FilmWork>& work, const FilmWorkControl& control = {});

// Residuals of the refinement are a few micrometres: their lines are drawn this much longer.
inline constexpr double kFilmResidualScale = 20.0;
inline constexpr double kFilmThresholdStep = 0.5;
inline constexpr double kSmallestFilmThreshold = 1.0;
inline constexpr double kLargestFilmThreshold = 100.0;

class FilmSession {
 public:
  // Takes the lock of the image's spots unless the inputs hold it, places the spots under the
  // calibration in force, and takes the kept crystal and orientation.
  explicit FilmSession(FilmViewInputs inputs);

  // What the status line says of the last command.
  const std::string& message() const { return message_; }
  void Say(std::string message) { message_ = std::move(message); }

  const FilmImage& image() const { return in_.image; }
  const FilmCalibration& calibration() const { return in_.calibration; }
  const std::vector<FilmSpot>& spots() const { return in_.spots; }
  const SpotSearchSettings& search() const { return in_.search; }
  const FilmContrast& contrast() const { return contrast_; }
  const std::optional<FilmOverlaySource>& crystal() const { return in_.overlay; }
  const std::vector<OverlaySpot>& overlay() const { return overlay_; }
  bool overlay_shown() const { return show_overlay_; }
  OverlayLabels labels() const { return labels_; }
  const std::optional<ManySpotIndex>& index() const { return index_; }
  size_t current() const { return current_; }  // the orientation of index() shown
  const std::optional<Refinement>& refinement() const { return refinement_; }
  const std::vector<std::string>& angle_lines() const { return angle_lines_; }
  const std::filesystem::path& image_path() const { return in_.image_path; }
  bool read_only() const { return read_only_; }  // another view holds the spots: nothing is written
  // A detector above the crystal: its centre is the foot of the perpendicular, not the beam's.
  bool TopDetector() const { return in_.calibration.placement == DetectorPlacement::kTop; }
  bool OnImage(const ImagePoint& at) const;
  // Counts the changes of the image's pixels (D), so that a drawing made from them knows to
  // make it again, and the edits that are written after a pause.
  uint64_t image_serial() const { return image_serial_; }
  uint64_t edit_serial() const { return edit_serial_; }
  // The work the session asked for when it started (a kept refinement fitted again), once.
  std::optional<FilmWork> TakeStartWork();

  // The contrast.
  void AutoContrast();
  void MoveBlackLimit(int direction);  // -1 darker, +1 lighter
  void MoveWhiteLimit(int direction);
  void ToggleLogScale();
  void ToggleInvertedGrey();
  // Dark spots on a light ground: the image is inverted for the search, the clicks and the
  // contrast, and the choice kept in IMAGE.calib. The spots found stay where they are.
  void ToggleDarkSpots();

  // The spots.
  FilmWork FindSpotsWork();
  FilmWork ChangeThreshold(int direction);  // -1 lower, +1 higher, then find again
  // The spot nearest to the point within a few pixels, measured as the search measures spots,
  // with a lower threshold, since the user has seen it; none where no peak stands.
  void AddSpot(const ImagePoint& at);
  // The spot nearest to the point within `reach` image pixels.
  void RemoveSpotNear(const ImagePoint& at, double reach);
  // The centre moved there; false (and the message says why) when the calibration refuses it.
  bool SetCentre(const ImagePoint& at);
  void Undo();

  // The crystal, the overlay and the orientations.
  void TakeCrystal(const std::string& typed);  // a file name or nine values
  void ToggleOverlay();
  void NextLabels();
  std::optional<FilmWork> IndexWork();
  void NextOrientation();
  std::optional<FilmWork> RefineWork();
  // True when a refined orientation is there to give the setting angles of a plane; else the
  // message says what is missing.
  bool CanGiveSettingAngles();
  // The setting angles of the plane typed ("h k l", or h k i l on hexagonal axes); false when
  // the plane is refused, and the message says why.
  bool ShowSettingAngles(const std::string& typed);
  // IMAGE.report.pdf and IMAGE.report.png.
  void WriteReport();

  // What lies at the point: a simulated reflection within `reach` image pixels when the overlay
  // is shown, else the pixel, its value and film place; empty off the image.
  std::string PointText(const ImagePoint& at, double reach) const;

  // Something of the spots, calibration or orientation is not yet written.
  bool Dirty() const { return !read_only_ && (spots_dirty_ || calibration_dirty_ || solution_dirty_); }
  // Writes what changed. False when a write failed; the message says why and what failed stays
  // to be written.
  bool Save();

  // The orientation shown, with what indexed or refined it, as it is kept beside the image.
  KeptSolution CurrentSolution() const;

 private:
  void TakeSpots(Result<SpotSearchResult>& result);
  void TakeIndex(ManySpotIndex index);
  void TakeRefinement(Refinement refined);
  void TakeKeptCrystal();
  void ShowOrientation(const Matrix3d& u);
  void RefreshOverlay();
  void SpotsEdited();
  void CentreEdited();
  void ForgetOrientations();
  bool CanOrient();
  void KeepContrastChoices();
  std::vector<LaueSpot> LaueSpots() const;

  FilmViewInputs in_;
  FilmContrast contrast_;
  bool log_scale_ = false, invert_ = false;
  std::vector<OverlaySpot> overlay_;
  bool show_overlay_ = false;
  OverlayLabels labels_ = OverlayLabels::kAll;
  std::string message_;
  std::optional<ManySpotIndex> index_;
  size_t current_ = 0;
  std::optional<Refinement> refinement_;
  std::vector<std::string> angle_lines_;
  SpotsLock lock_;
  bool read_only_ = false;
  FilmEditHistory edits_;
  bool spots_dirty_ = false, calibration_dirty_ = false, solution_dirty_ = false;
  std::optional<Matrix3d> kept_u_;  // the orientation read back, which R refines without X
  std::optional<FilmWork> start_work_;
  uint64_t image_serial_ = 0, edit_serial_ = 0;
};
