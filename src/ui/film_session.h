// The film session: the image, its calibration, spots, contrast, crystal, the orientations found
// and refined, and the commands on them, apart from any window, so that they can be driven and
// tested without one. The film view maps events to these commands and draws what they leave.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crystal/crystal.h"
#include "film/kept_solution.h"
#include "film/overlay_labels.h"
#include "film/overlay_spots.h"
#include "identify/many_spot_index.h"
#include "image/film_calibration.h"
#include "image/film_contrast.h"
#include "image/film_image.h"
#include "image/spot_search.h"
#include "image/spots_lock.h"
#include "solutions/grains.h"
#include "solutions/hand_turn.h"
#include "solutions/refinement.h"
#include "solutions/stereogram.h"
#include "solutions/zone_lines.h"
#include "ui/film_edits.h"
#include "ui/film_viewport.h"

namespace backlaue {

struct FilmViewInputs {
  std::filesystem::path
      image_path;  // the spots go to IMAGE.spots.csv, the calibration to IMAGE.calib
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
  // The lock of the image's spots (film/spots_lock.h) when the caller took it; else the view takes
  // it.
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
void RunFilmWork(FilmSession& session, const std::optional<FilmWork>& work,
                 const FilmWorkControl& control = {});

// Residuals of the refinement are a few micrometres: their lines are drawn this much longer.
inline constexpr double kFilmResidualScale = 20.0;
inline constexpr double kFilmThresholdStep = 0.5;
inline constexpr double kSmallestFilmThreshold = 1.0;
inline constexpr double kLargestFilmThreshold = 100.0;
// A spot found counts as matched by the orientation turned by hand when a simulated spot lies
// this near it on the film (and at least kHandMatchFewestPx pixels).
inline constexpr double kHandMatchMm = 0.5;
inline constexpr double kHandMatchFewestPx = 2.0;
// The zones drawn are those of the axes [u v w] up to this index; the stereogram's poles too.
inline constexpr int kFilmZoneIndex = 3;
inline constexpr int kFilmPoleIndex = 3;
// Turns kept for undoing; the oldest are forgotten.
inline constexpr std::size_t kMostHandTurns = 1000;
// The grains that M seeks at most, and the spots a further grain must index.
inline constexpr int kFilmGrains = 3;
inline constexpr int kFilmGrainSpots = 8;
// The circles of the further grains, grain 2 first, and what the status line calls them; the
// first grain's keep the overlay's orange.
struct FilmGrainColour {
  uint32_t rgb = 0;
  const char* name = "";
};
inline constexpr std::array<FilmGrainColour, kFilmGrains - 1> kFilmGrainColours{
    {{0x40E0FFu, "cyan"}, {0xFF60D0u, "pink"}}};
// The colour of the further grain `g` (0 for grain 2).
inline const FilmGrainColour& FurtherGrainColour(std::size_t g) {
  return kFilmGrainColours[g % kFilmGrainColours.size()];
}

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
  // Undoes the latest change: an edit of the spots or the centre, or a turn of the orientation
  // (by hand, or by the refinement that started from it).
  void Undo();
  // Does again the turn undone last; a new turn or edit forgets what was undone.
  void Redo();

  // The crystal, the overlay and the orientations.
  void TakeCrystal(const std::string& typed);  // a file name or nine values
  void ToggleOverlay();
  void NextLabels();
  std::optional<FilmWork> IndexWork();
  // Several grains (M): the spots indexed for up to kFilmGrains grains, each one's simulated spots
  // in its own colour, the first as the orientation shown; M again hides the further grains
  // (none: no work).
  std::optional<FilmWork> ToggleGrains();
  const std::optional<GrainIndex>& grains() const { return grains_; }
  // The simulated spots of the best orientation of each further grain (grain 2 first), shown
  // beside the overlay of the orientation shown while the grains are.
  const std::vector<std::vector<OverlaySpot>>& grain_overlays() const { return grain_overlays_; }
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

  // Turning the orientation by hand. The orientation shown; none before one is found, read
  // back or given.
  std::optional<math::Mat3d> Orientation() const;
  bool turned_by_hand() const { return hand_turned_; }
  // The spots found that a simulated spot of the orientation shown lies near (kHandMatchMm).
  int matched() const { return matched_; }
  // True when there is an orientation to turn; else the message says what is missing.
  bool CanTurn();
  // The orientation shown set by hand: the overlay, the spots matched, the zones, the poles and
  // the setting angles of the plane chosen follow, and R refines from it. `continues`: a piece of
  // the same gesture as the turn before (a drag in many moves), which undo takes as one.
  void SetOrientation(const math::Mat3d& u, bool continues = false);
  // Turned by `degrees`, right-handed, about an axis of the film through the crystal.
  void TurnAbout(HandAxis axis, double degrees, bool continues = false);
  // A drag of (d_col, d_row) pixels over the film (DragTurn), or over the stereogram, whose axes
  // are the laboratory's (its vertical z, its horizontal -y, the beam x) with the same signs.
  void TurnByDrag(double d_col, double d_row, bool about_beam, bool continues = false);
  void TurnByStereogramDrag(double d_col, double d_row, bool about_beam, bool continues = false);

  // The zones of the axes up to kFilmZoneIndex, on or off; their curves for the orientation shown.
  void ToggleZones();
  bool zones_shown() const { return show_zones_; }
  const std::vector<ZoneCurve>& zones() const { return zones_; }
  // The stereographic projection of the poles beside the film, and its Wulff net, on or off.
  void ToggleStereogram();
  void ToggleWulffNet();
  bool stereogram_shown() const { return show_stereogram_; }
  bool wulff_net() const { return wulff_net_; }
  const std::vector<StereoPole>& poles() const { return poles_; }
  // The unit plane normals of the spots found, in the laboratory (Detector::PixelToNormal).
  std::vector<math::Vec3d> MeasuredNormals() const;

  // What lies at the point: a simulated reflection within `reach` image pixels when the overlay
  // is shown (a further grain's after "grain N: " where it is nearer than the first grain's),
  // else the pixel, its value and film place; empty off the image.
  std::string PointText(const ImagePoint& at, double reach) const;

  // Something of the spots, calibration or orientation is not yet written.
  bool Dirty() const {
    return !read_only_ && (spots_dirty_ || calibration_dirty_ || solution_dirty_);
  }
  // Writes what changed. False when a write failed; the message says why and what failed stays
  // to be written.
  bool Save();

  // The orientation shown, with what indexed or refined it, as it is kept beside the image.
  KeptSolution CurrentSolution() const;

 private:
  void TakeSpots(Result<SpotSearchResult>& result);
  void TakeIndex(ManySpotIndex index);
  void TakeGrains(GrainIndex grains);
  void TakeRefinement(Refinement refined);
  void TakeKeptCrystal();
  void ShowOrientation(const math::Mat3d& u);
  void RefreshOverlay();
  void SpotsEdited();
  void CentreEdited();
  void ForgetOrientations();
  bool CanOrient();
  void KeepContrastChoices();
  std::vector<LaueSpot> LaueSpots() const;
  std::optional<Detector> FilmDetector() const;
  double MatchReachPx() const;
  std::string PointTextOffZones(const ImagePoint& at, double reach) const;
  // What follows the orientation: the overlay, the spots matched, zones, poles, setting angles.
  void OrientationMoved();
  bool FillAngleLines();
  void SayTurned();
  struct HandState {
    math::Mat3d u{};
    bool hand = false;
    std::optional<Refinement> refinement;
  };
  HandState CurrentHandState() const;
  void RestoreHandState(HandState state);
  void PushTurn(bool continues);
  void ForgetTurns();
  void NoteEdit();

  FilmViewInputs in_;
  FilmContrast contrast_;
  bool log_scale_ = false, invert_ = false;
  std::vector<OverlaySpot> overlay_;
  bool show_overlay_ = false;
  OverlayLabels labels_ = OverlayLabels::kAll;
  std::string message_;
  std::optional<ManySpotIndex> index_;
  std::optional<GrainIndex> grains_;
  std::vector<std::vector<OverlaySpot>> grain_overlays_;
  size_t current_ = 0;
  std::optional<Refinement> refinement_;
  std::vector<std::string> angle_lines_;
  SpotsLock lock_;
  bool read_only_ = false;
  FilmEditHistory edits_;
  bool spots_dirty_ = false, calibration_dirty_ = false, solution_dirty_ = false;
  std::optional<math::Mat3d> kept_u_;  // the orientation read back, which R refines without X
  std::optional<FilmWork> start_work_;
  // The turns that U undoes and those that Redo does again, the latest last; `changes_` says
  // for every change that U may undo whether it was a turn or an edit.
  enum class Change { kEdit, kTurn };
  std::deque<Change> changes_;
  std::deque<HandState> turns_, undone_turns_;
  bool hand_turned_ = false;
  int matched_ = 0;
  std::optional<std::array<int, 3>> plane_;  // of the setting angles shown
  std::string hand_angles_;                  // its first pair, for the status line
  bool show_zones_ = false, show_stereogram_ = false, wulff_net_ = false;
  std::vector<ZoneCurve> zones_;
  std::vector<StereoPole> poles_;
  uint64_t image_serial_ = 0, edit_serial_ = 0;
};

}  // namespace backlaue
