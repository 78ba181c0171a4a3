// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it. The view maps the window's events to the
// commands of the film session, runs their long work beside the window and draws the session.
#include "ui/film_view.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"
#include "film/calibration_file.h"
#include "film/film_crystal.h"
#include "film/kept_solution.h"
#include "identify/many_spot_index.h"
#include "image/dark_spots.h"
#include "image/spots_lock.h"
#include "image/spots_table.h"
#include "platform/keys.h"
#include "platform/pointer.h"
#include "print/film_report.h"
#include "solutions/refinement.h"
#include "solutions/setting_angle_errors.h"
#include "ui/film_job.h"
#include "ui/film_key_map.h"
#include "ui/film_renderer.h"
#include "ui/film_session.h"
#include "ui/film_viewport.h"

namespace backlaue {

namespace {

constexpr int kWaitMs = 100;  // how often a running search is looked at
constexpr int kIdleWaitMs = 1000;
// The edits are written once they have paused this long, and when the view ends: a table of a
// million spots takes seconds to write and flush, too long to wait for at every click.
constexpr auto kSavePause = std::chrono::seconds(2);
constexpr size_t kLongestTyped = 200;  // characters of a crystal file name or values
constexpr double kWheelStep = 1.25;    // zoom of one notch of the wheel
constexpr double kKeyZoom = 1.5;
constexpr int kPickRadius = 12;  // window pixels within which a right click takes a spot

class FilmView {
 public:
  FilmView(FilmWindow& window, FilmViewInputs inputs, std::ostream* err)
      : window_(window),
        err_(err),
        session_(std::move(inputs)),
        job_([&window] { window.Wake(); }),
        last_edit_(window.Now()),
        edit_serial_(session_.edit_serial()) {
    Fit();
    if (auto work = session_.TakeStartWork()) Start(std::move(*work));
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
      // A drag goes on as one turn while its pieces follow each other.
      const bool drag_went_on = turn_drag_open_;
      if (!event->empty() && *event != kRedrawKey) turn_drag_open_ = false;
      if (event->empty() || *event == kRedrawKey) {
        // Nothing came: the progress, or the result, is drawn below.
      } else if (typing_plane_) {
        TypePlane(*event);
      } else if (typing_crystal_) {
        TypeCrystal(*event);
      } else if (const auto pointer = DecodePointerKey(*event)) {
        HandlePointer(*pointer, drag_went_on);
      } else if (const auto command = FilmCommandOfKey(*event)) {
        if (Do(*command)) return 0;
      }
      NoteEdits();
      if (SaveAfterPause()) redraw = true;
      if (redraw) Draw();
    }
  }

 private:
  int AreaHeight() const { return FilmRenderer::AreaHeight(window_.height()); }
  const FilmImage& Image() const { return session_.image(); }

  void Fit() {
    screen_.view = FitFilmViewport(Image().width, Image().height, window_.width(), AreaHeight());
  }

  // Every change of the view keeps some of the film in the window.
  void SetView(const FilmViewport& view) {
    screen_.view =
        KeepFilmInSight(view, Image().width, Image().height, window_.width(), AreaHeight());
  }

  void Start(FilmWork work) {
    job_.Start(work.label,
               [this, run = std::move(work.run)](const std::atomic<bool>& cancel,
                                                 std::atomic<int>& done, std::atomic<int>& total) {
                 auto take = run({&cancel, &done, &total});
                 return FilmJob::Result([this, take = std::move(take)] {
                   if (take) take(session_);
                 });
               });
  }
  void Start(std::optional<FilmWork> work) {
    if (work) Start(std::move(*work));
  }

  // While work runs on the image or the crystal, they stay.
  bool Busy(const char* what) {
    if (!job_.running()) return false;
    session_.Say(std::string("The ") + what + " stays while " + job_.label() +
                 " runs; Esc stops it");
    return true;
  }

  // Does the command of a key; true when the view is to end.
  bool Do(FilmCommand command) {
    const double cx = window_.width() / 2.0, cy = AreaHeight() / 2.0;
    const double step = window_.width() / 8.0;
    switch (command) {
      case FilmCommand::kEscape:
        if (screen_.help || screen_.angles) {
          screen_.help = screen_.angles = false;
        } else if (screen_.turning) {
          screen_.turning = false;
          session_.Say("Turn mode ended: a drag moves the film again");
        } else if (job_.running()) {
          session_.Say(job_.label() + " stopped; nothing has changed");
          job_.Stop();
        } else {
          return LeaveOnEsc();
        }
        break;
      case FilmCommand::kHelp:
        screen_.help = !screen_.help;
        break;
      case FilmCommand::kZoomIn:
        SetView(ZoomFilmViewport(screen_.view, kKeyZoom, cx, cy));
        break;
      case FilmCommand::kZoomOut:
        SetView(ZoomFilmViewport(screen_.view, 1.0 / kKeyZoom, cx, cy));
        break;
      case FilmCommand::kFit:
        Fit();
        break;
      // In turn mode the arrows turn the orientation as a drag the same way would.
      case FilmCommand::kPanLeft:
      case FilmCommand::kCoarseLeft:
        if (!TurnByArrow(command, HandAxis::kFilmVertical, +1.0))
          SetView(PanFilmViewport(screen_.view, step, 0.0));
        break;
      case FilmCommand::kPanRight:
      case FilmCommand::kCoarseRight:
        if (!TurnByArrow(command, HandAxis::kFilmVertical, -1.0))
          SetView(PanFilmViewport(screen_.view, -step, 0.0));
        break;
      case FilmCommand::kPanUp:
      case FilmCommand::kCoarseUp:
        if (!TurnByArrow(command, HandAxis::kFilmHorizontal, +1.0))
          SetView(PanFilmViewport(screen_.view, 0.0, step));
        break;
      case FilmCommand::kPanDown:
      case FilmCommand::kCoarseDown:
        if (!TurnByArrow(command, HandAxis::kFilmHorizontal, -1.0))
          SetView(PanFilmViewport(screen_.view, 0.0, -step));
        break;
      case FilmCommand::kTurnMode:
        if (screen_.turning) {
          screen_.turning = false;
          session_.Say("Turn mode ended: a drag moves the film again");
        } else if (session_.CanTurn()) {
          screen_.turning = true;
          session_.Say(
              "A drag turns the orientation (Shift: about the beam), arrows by 0.1 deg, "
              "Shift+arrows by 1 deg; "
              "R refines from it, U undoes, T ends");
        }
        break;
      case FilmCommand::kRedo:
        session_.Redo();
        break;
      case FilmCommand::kZones:
        session_.ToggleZones();
        break;
      case FilmCommand::kStereogram:
        session_.ToggleStereogram();
        break;
      case FilmCommand::kWulffNet:
        session_.ToggleWulffNet();
        break;
      case FilmCommand::kAutoContrast:
        session_.AutoContrast();
        break;
      case FilmCommand::kDarkerBlack:
      case FilmCommand::kLighterBlack:
        session_.MoveBlackLimit(command == FilmCommand::kLighterBlack ? +1 : -1);
        break;
      case FilmCommand::kDarkerWhite:
      case FilmCommand::kLighterWhite:
        session_.MoveWhiteLimit(command == FilmCommand::kLighterWhite ? +1 : -1);
        break;
      case FilmCommand::kLogScale:
        session_.ToggleLogScale();
        break;
      case FilmCommand::kInvertedGrey:
        session_.ToggleInvertedGrey();
        break;
      case FilmCommand::kDarkSpots:
        if (!Busy("image")) session_.ToggleDarkSpots();
        break;
      case FilmCommand::kHistogram:
        screen_.histogram = !screen_.histogram;
        break;
      case FilmCommand::kFindSpots:
        Start(session_.FindSpotsWork());
        break;
      case FilmCommand::kLowerThreshold:
      case FilmCommand::kRaiseThreshold:
        Start(session_.ChangeThreshold(command == FilmCommand::kRaiseThreshold ? +1 : -1));
        break;
      case FilmCommand::kSetCentre:
        setting_centre_ = !setting_centre_;
        session_.Say(setting_centre_ ? "Click where the beam meets the film"
                                     : "The beam centre stays");
        break;
      case FilmCommand::kUndo:
        session_.Undo();
        break;
      case FilmCommand::kTypeCrystal:
        if (!Busy("crystal")) {
          typing_crystal_ = true;
          typed_.clear();
        }
        break;
      case FilmCommand::kOverlay:
        session_.ToggleOverlay();
        break;
      case FilmCommand::kLabels:
        session_.NextLabels();
        break;
      case FilmCommand::kIndex:
        Start(session_.IndexWork());
        break;
      case FilmCommand::kGrains:
        Start(session_.ToggleGrains());
        break;
      case FilmCommand::kNextOrientation:
        session_.NextOrientation();
        break;
      case FilmCommand::kRefine:
        Start(session_.RefineWork());
        break;
      case FilmCommand::kSettingAngles:
        if (session_.CanGiveSettingAngles()) {
          typing_plane_ = true;
          typed_.clear();
        }
        break;
      case FilmCommand::kReport:
        session_.WriteReport();
        break;
    }
    return false;
  }

  // An arrow in turn mode: by kArrowTurnDeg, or kCoarseArrowTurnDeg with Shift, about the axis
  // (sign +1 right-handed); false outside turn mode, where it moves the film.
  bool TurnByArrow(FilmCommand command, HandAxis axis, double sign) {
    if (!screen_.turning) return false;
    const bool coarse = command == FilmCommand::kCoarseLeft ||
                        command == FilmCommand::kCoarseRight || command == FilmCommand::kCoarseUp ||
                        command == FilmCommand::kCoarseDown;
    session_.TurnAbout(axis, sign * (coarse ? kCoarseArrowTurnDeg : kArrowTurnDeg));
    return true;
  }

  bool OnStereogram(int x, int y) const {
    if (!session_.stereogram_shown()) return false;
    const FilmSquare square = FilmRenderer::StereogramSquare(window_.width(), AreaHeight());
    return x >= square.left && y >= square.top && x < square.left + square.size &&
           y < square.top + square.size;
  }

  void HandlePointer(const PointerEvent& p, bool drag_went_on) {
    screen_.pointer_x = p.x;
    screen_.pointer_y = p.y;
    switch (p.kind) {
      case PointerKind::kWheel:
        if (screen_.turning || OnStereogram(p.x, p.y)) {
          session_.TurnAbout(HandAxis::kBeam, p.notches * kHandTurnDegPerNotch);
        } else {
          SetView(ZoomFilmViewport(screen_.view, std::pow(kWheelStep, -p.notches), p.x, p.y));
        }
        break;
      case PointerKind::kDrag: {
        // A drag that goes on from where the last piece ended is the same turn, for undo.
        const bool continues = drag_went_on && p.x == drag_end_x_ && p.y == drag_end_y_;
        if (OnStereogram(p.x, p.y) || (continues && drag_on_stereogram_)) {
          session_.TurnByStereogramDrag(p.x2 - p.x, p.y2 - p.y, p.shift, continues);
          drag_on_stereogram_ = true;
          turn_drag_open_ = true;
        } else if (screen_.turning) {
          session_.TurnByDrag(p.x2 - p.x, p.y2 - p.y, p.shift, continues);
          drag_on_stereogram_ = false;
          turn_drag_open_ = true;
        } else {
          SetView(PanFilmViewport(screen_.view, p.x2 - p.x, p.y2 - p.y));
        }
        drag_end_x_ = p.x2;
        drag_end_y_ = p.y2;
        screen_.pointer_x = p.x2;
        screen_.pointer_y = p.y2;
        break;
      }
      case PointerKind::kClick:
        if (p.y >= AreaHeight() || OnStereogram(p.x, p.y)) break;
        if (setting_centre_) {
          if (session_.SetCentre(WindowToImage(screen_.view, p.x, p.y))) setting_centre_ = false;
        } else {
          session_.AddSpot(WindowToImage(screen_.view, p.x, p.y));
        }
        break;
      case PointerKind::kRightClick:
        if (p.y < AreaHeight() && !OnStereogram(p.x, p.y))
          session_.RemoveSpotNear(WindowToImage(screen_.view, p.x, p.y),
                                  kPickRadius / screen_.view.scale);
        break;
      case PointerKind::kMove:
        break;
    }
  }

  // The plane of the setting angles, typed on the status line: digits, signs and blanks, then
  // Enter.
  void TypePlane(const std::string& key) {
    if (key == kKeyEsc) {
      typing_plane_ = false;
      session_.Say("No setting angles asked for");
    } else if (key == kKeyBackspace) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (key == kKeyEnter) {
      typing_plane_ = false;
      if (session_.ShowSettingAngles(typed_)) screen_.angles = true;
    } else if (key.size() == 1 &&
               (std::isdigit(static_cast<unsigned char>(key[0])) || key[0] == '-' ||
                key[0] == ' ' || key[0] == ',') &&
               typed_.size() < 24) {
      typed_ += key;
    }
  }

  // The crystal file name or nine values, typed on the status line, then Enter.
  void TypeCrystal(const std::string& key) {
    if (key == kKeyEsc) {
      typing_crystal_ = false;
      session_.Say("The crystal stays");
    } else if (key == kKeyBackspace) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (key == kKeyEnter) {
      typing_crystal_ = false;
      session_.TakeCrystal(typed_);
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32 && key[0] != 127 &&
               typed_.size() < kLongestTyped) {
      typed_ += key;
    }
  }

  // An edit of the session starts the pause after which it is written.
  void NoteEdits() {
    if (session_.edit_serial() == edit_serial_) return;
    edit_serial_ = session_.edit_serial();
    last_edit_ = window_.Now();
  }

  int WaitMs() const {
    int wait = job_.running() ? kWaitMs : kIdleWaitMs;
    if (session_.Dirty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          kSavePause - (window_.Now() - last_edit_));
      wait = static_cast<int>(std::clamp<long long>(left.count(), 1, wait));
    }
    return wait;
  }

  // True when it wrote and failed: the message then says why, and it tries again after a pause.
  bool SaveAfterPause() {
    if (!session_.Dirty() || window_.Now() - last_edit_ < kSavePause) return false;
    if (session_.Save()) return false;
    last_edit_ = window_.Now();
    return true;
  }

  // Esc leaves once everything is written; when a write failed the view stays with the reason,
  // and a second Esc leaves without it.
  bool LeaveOnEsc() {
    if (session_.Save() || leave_unsaved_) return true;
    session_.Say(session_.message() + "; Esc again leaves without it");
    leave_unsaved_ = true;
    return false;
  }

  int LeaveAtEnd(int status) {
    if (session_.Save()) return status;
    if (err_) *err_ << "film: " << session_.message() << "\n";
    return 1;
  }

  void Draw() {
    if (picture_.width != window_.width() || picture_.height != window_.height()) {
      picture_ = RgbPicture(window_.width(), window_.height());
    }
    screen_.left = session_.message();
    if (job_.running()) screen_.left = job_.Progress();
    if (typing_plane_)
      screen_.left = "Plane h k l for the setting angles (Enter, Esc): " + typed_ + "_";
    if (typing_crystal_) {
      screen_.left =
          "Crystal: a file name, or system,lattice,a,b,c,gamma,beta,alpha,distance (Enter, Esc): " +
          typed_ + "_";
    }
    if (screen_.turning && !typing_plane_ && !typing_crystal_ && !job_.running()) {
      screen_.left = "TURN (T ends) " + screen_.left;
    }
    renderer_.Draw(session_, screen_, picture_);
    window_.Present(picture_);
  }

  FilmWindow& window_;
  std::ostream* err_;
  FilmSession session_;
  FilmJob job_;
  FilmRenderer renderer_;
  FilmScreen screen_;
  RgbPicture picture_;  // kept from frame to frame, so that a redraw allocates nothing
  bool setting_centre_ = false;
  bool typing_plane_ = false;
  bool typing_crystal_ = false;
  std::string typed_;
  // The last edit not yet written was made at last_edit_.
  FilmWindow::Clock::time_point last_edit_;
  uint64_t edit_serial_ = 0;
  bool leave_unsaved_ = false;   // Esc after a failed write leaves without it
  bool turn_drag_open_ = false;  // the last event was a piece of a drag that turned
  bool drag_on_stereogram_ = false;
  int drag_end_x_ = 0, drag_end_y_ = 0;
};

}  // namespace

int RunFilmView(FilmWindow& window, FilmViewInputs inputs, std::ostream* err) {
  FilmView view(window, std::move(inputs), err);
  return view.Run();
}

}  // namespace backlaue
