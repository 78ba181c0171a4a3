// The film view: a digital film in a true-colour window, its spots found and edited by hand, and
// the simulated spots of an orientation over it.
#include "ui/film_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "film/calibration_file.h"
#include "film/spots_table.h"
#include "platform/keys.h"
#include "platform/pointer.h"
#include "platform/rgb_canvas.h"
#include "film/film_contrast.h"
#include "ui/film_picture.h"
#include "ui/film_view_help.h"
#include "ui/film_viewport.h"

namespace {

constexpr int kStatusHeight = 20;  // the status line at the foot of the window
constexpr int kWaitMs = 100;       // how often a running search is looked at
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
constexpr uint32_t kOverlayColour = 0xFFA020u;
constexpr uint32_t kLabelColour = 0xFFD080u;
constexpr uint32_t kCentreColour = 0xFF4040u;
constexpr uint32_t kHelpBack = 0x000000u;
constexpr uint32_t kHelpText = 0xFFFFFFu;
constexpr uint32_t kHelpKeys = 0x80FFFFu;

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return text;
}

// A spot search running beside the window, so that the window stays responsive.
struct SpotSearchJob {
  std::thread thread;
  std::atomic<bool> done{false};
  FilmResult<SpotSearchResult> result;
};

class FilmViewSession {
 public:
  FilmViewSession(FilmWindow& window, FilmViewInputs inputs)
      : window_(window), in_(std::move(inputs)),
        pyramid_(BuildFilmPyramid(in_.image.width, in_.image.height, in_.image.pixels)),
        contrast_(AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size())) {
    Fit();
    message_ = in_.spots.empty() ? "S finds the spots; H shows every key"
                                 : std::to_string(in_.spots.size()) + " spots read back; H shows every key";
    if (in_.overlay) RefreshOverlay();
  }
  ~FilmViewSession() { AbandonJob(); }

  int Run() {
    Draw();
    for (;;) {
      const auto event = window_.WaitEvent(job_ ? kWaitMs : 1000);
      if (!event) {
        AbandonJob();
        return window_.scripted() ? 3 : 0;
      }
      if (job_ && job_->done) FinishJob();
      if (event->empty()) {
        if (job_) Draw();  // the progress
        continue;
      }
      if (*event == kKeyEsc) {
        if (help_) {
          help_ = false;
        } else if (job_) {
          AbandonJob();
          message_ = "Spot search stopped; the spots are as they were";
        } else {
          return 0;
        }
      } else if (const auto pointer = DecodePointerKey(*event)) {
        HandlePointer(*pointer);
      } else if (*event != kRedrawKey) {
        HandleKey(*event);
      }
      // A scripted window replays everything at once: finish the search before the next event.
      if (job_ && window_.scripted()) {
        job_->thread.join();
        FinishJob();
      }
      Draw();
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
      view_ = ZoomFilmViewport(view_, kKeyZoom, cx, cy);
    } else if (key == "-") {
      view_ = ZoomFilmViewport(view_, 1.0 / kKeyZoom, cx, cy);
    } else if (key == "0") {
      Fit();
    } else if (key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown) {
      const double step = window_.width() / 8.0;
      view_ = PanFilmViewport(view_, key == kKeyLeft ? step : key == kKeyRight ? -step : 0.0,
                              key == kKeyUp ? step : key == kKeyDown ? -step : 0.0);
    } else if (key == "c" || key == "C") {
      contrast_ = AutoFilmContrast(in_.image.pixels.data(), in_.image.pixels.size());
      contrast_.log_scale = log_scale_;
      contrast_.invert = invert_;
      message_ = "Automatic contrast";
    } else if (key == "[" || key == "]") {
      contrast_.black += (key == "[" ? -0.05f : 0.05f) * range;
      if (contrast_.black >= contrast_.white) contrast_.black = contrast_.white - 0.01f * range;
    } else if (key == "{" || key == "}") {
      contrast_.white += (key == "{" ? -0.05f : 0.05f) * range;
      if (contrast_.white <= contrast_.black) contrast_.white = contrast_.black + 0.01f * range;
    } else if (key == "l" || key == "L") {
      log_scale_ = contrast_.log_scale = !contrast_.log_scale;
    } else if (key == "i" || key == "I") {
      invert_ = contrast_.invert = !contrast_.invert;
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
      if (!in_.overlay) {
        message_ = "No orientation to show: start the view with --crystal and an orientation";
      } else {
        show_overlay_ = !show_overlay_;
        message_ = show_overlay_ ? std::to_string(overlay_.size()) + " simulated spots on the film"
                                 : "Simulated spots hidden";
      }
    }
  }

  void HandlePointer(const PointerEvent& p) {
    pointer_x_ = p.x;
    pointer_y_ = p.y;
    switch (p.kind) {
      case PointerKind::kWheel:
        view_ = ZoomFilmViewport(view_, std::pow(kWheelStep, -p.notches), p.x, p.y);
        break;
      case PointerKind::kDrag:
        view_ = PanFilmViewport(view_, p.x2 - p.x, p.y2 - p.y);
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

  // The spot nearest to the click within kSnapRadius pixels, measured as the search measures
  // spots, with a lower threshold, since the user has seen it; else the brightest pixel there.
  void AddSpot(const ImagePoint& at) {
    const int c0 = static_cast<int>(std::lround(at.col)), r0 = static_cast<int>(std::lround(at.row));
    if (c0 < 0 || r0 < 0 || c0 >= in_.image.width || r0 >= in_.image.height) {
      message_ = "That is off the image";
      return;
    }
    if (std::hypot(at.col - in_.calibration.centre_col, at.row - in_.calibration.centre_row) <=
        in_.calibration.mask_radius_px) {
      message_ = "That is in the collimator hole: no spot there";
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
    settings.max_spots = 100000;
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
    FilmSpot spot;
    if (best) {
      spot = *best;
      spot.col += x0;
      spot.row += y0;
    } else {
      // No spot stands out: the brightest pixel near the click, with nothing measured.
      int bc = c0, br = r0;
      for (int r = std::max(0, r0 - 2); r <= std::min(in_.image.height - 1, r0 + 2); ++r) {
        for (int c = std::max(0, c0 - 2); c <= std::min(in_.image.width - 1, c0 + 2); ++c) {
          if (in_.image.At(c, r) > in_.image.At(bc, br)) {
            bc = c;
            br = r;
          }
        }
      }
      spot.col = bc;
      spot.row = br;
    }
    const FilmPoint film = PixelToFilm(in_.calibration, spot.col, spot.row);
    spot.x_cm = film.x_cm;
    spot.y_cm = film.y_cm;
    in_.spots.push_back(spot);
    message_ = "Spot " + std::to_string(in_.spots.size()) + " added at " + Fixed(spot.col, 1) + ", " +
               Fixed(spot.row, 1) + (best ? "" : " (no peak found there: placed on the brightest pixel)");
    SaveSpots();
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
    in_.spots.erase(in_.spots.begin() + static_cast<std::ptrdiff_t>(nearest));
    message_ = "Spot removed; " + std::to_string(in_.spots.size()) + " left";
    SaveSpots();
  }

  void SetCentre(const ImagePoint& at) {
    FilmCalibration moved = in_.calibration;
    moved.centre_col = at.col;
    moved.centre_row = at.row;
    if (const std::string error = FilmCalibrationError(moved); !error.empty()) {
      message_ = error;
      return;
    }
    in_.calibration = moved;
    setting_centre_ = false;
    for (FilmSpot& s : in_.spots) {
      const FilmPoint film = PixelToFilm(in_.calibration, s.col, s.row);
      s.x_cm = film.x_cm;
      s.y_cm = film.y_cm;
    }
    const FilmStatus saved = WriteFilmCalibration(FilmCalibrationPath(in_.image_path), in_.calibration);
    message_ = saved ? "Beam centre at " + Fixed(at.col, 1) + ", " + Fixed(at.row, 1) : saved.error;
    if (!in_.spots.empty()) SaveSpots(saved ? message_ : std::string());
    if (in_.overlay) RefreshOverlay();
  }

  void SaveSpots(const std::string& then = std::string()) {
    const FilmStatus saved = WriteSpotsTable(FilmSpotsPath(in_.image_path), in_.spots);
    if (!saved) {
      message_ = saved.error;
    } else if (!then.empty()) {
      message_ = then;
    }
  }

  void RefreshOverlay() {
    overlay_ = SimulateOverlaySpots(*in_.overlay, in_.calibration, in_.image.width, in_.image.height);
  }

  void StartSpotSearch() {
    AbandonJob();
    job_ = std::make_unique<SpotSearchJob>();
    SpotSearchJob* job = job_.get();
    const FilmImage* image = &in_.image;
    const FilmCalibration calibration = in_.calibration;
    const SpotSearchSettings settings = in_.search;
    job->thread = std::thread([job, image, calibration, settings] {
      job->result = FindSpots(*image, calibration, settings);
      job->done = true;
    });
    message_ = "Searching for spots at " + Fixed(in_.search.threshold, 1) + " sigma...";
  }

  void FinishJob() {
    if (!job_) return;
    if (job_->thread.joinable()) job_->thread.join();
    FilmResult<SpotSearchResult> result = std::move(job_->result);
    job_.reset();
    if (!result) {
      message_ = result.error;
      return;
    }
    in_.spots = std::move(result->spots);
    message_ = std::to_string(in_.spots.size()) + " spots at " + Fixed(in_.search.threshold, 1) + " sigma (" +
               std::to_string(result->hot_pixels) + " hot pixels, " + std::to_string(result->line_defects) +
               " line defects left out)";
    SaveSpots();
  }

  // The image is not changed while the search reads it, so an abandoned search is only waited for.
  void AbandonJob() {
    if (job_ && job_->thread.joinable()) job_->thread.join();
    job_.reset();
  }

  void Draw() {
    RgbPicture picture(window_.width(), window_.height());
    const int area = AreaHeight();
    DrawFilmPicture(pyramid_, view_, MakeGreyScale(contrast_), picture, area);
    DrawMarks(picture);
    DrawStatus(picture, area);
    if (help_) DrawHelp(picture);
    window_.Present(picture);
  }

  void DrawMarks(RgbPicture& picture) const {
    const WindowPoint centre = ImageToWindow(view_, in_.calibration.centre_col, in_.calibration.centre_row);
    const int cx = static_cast<int>(std::lround(centre.x)), cy = static_cast<int>(std::lround(centre.y));
    if (in_.calibration.mask_radius_px > 0) {
      DrawCircle(picture, cx, cy, static_cast<int>(std::lround(in_.calibration.mask_radius_px * view_.scale)),
                 kCentreColour);
    }
    DrawCross(picture, cx, cy, 6, kCentreColour);
    if (show_overlay_) {
      const bool labels = overlay_.size() <= 400 || view_.scale >= 1.0;
      for (const OverlaySpot& s : overlay_) {
        const WindowPoint w = ImageToWindow(view_, s.col, s.row);
        const int radius = s.percent < 0 ? 6 : 3 + static_cast<int>(std::lround(6.0 * std::clamp(s.percent, 0.0, 100.0) / 100.0));
        const int x = static_cast<int>(std::lround(w.x)), y = static_cast<int>(std::lround(w.y));
        if (x < -20 || y < -20 || x > picture.width + 20 || y > picture.height + 20) continue;
        DrawCircle(picture, x, y, radius, kOverlayColour);
        if (labels) DrawText(picture, x + radius + 2, y - 8, IndexLabel(s), kLabelColour);
      }
    }
    for (const FilmSpot& s : in_.spots) {
      const WindowPoint w = ImageToWindow(view_, s.col, s.row);
      DrawCross(picture, static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)), 4, kFoundColour);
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
          return "(" + IndexLabel(s) + ") Bragg angle " + Fixed(s.bragg_deg, 2) + "\xb0 d " + Fixed(s.spacing, 4) + " \xc5";
        }
      }
    }
    const ImagePoint p = WindowToImage(view_, pointer_x_, pointer_y_);
    const int c = static_cast<int>(std::lround(p.col)), r = static_cast<int>(std::lround(p.row));
    if (c < 0 || r < 0 || c >= in_.image.width || r >= in_.image.height) return "";
    const FilmPoint film = PixelToFilm(in_.calibration, c, r);
    return std::to_string(c) + "," + std::to_string(r) + " = " + Fixed(in_.image.At(c, r), 0) + "  x " +
           Fixed(film.x_cm, 3) + " y " + Fixed(film.y_cm, 3) + " cm";
  }

  void DrawStatus(RgbPicture& picture, int area) const {
    FillRect(picture, 0, area, picture.width - 1, picture.height - 1, kStatusBack);
    std::string right = std::to_string(in_.spots.size()) + " spots  " + Fixed(in_.search.threshold, 1) +
                        " sigma  zoom " + Fixed(100.0 * view_.scale, 0) + "%";
    const std::string under = PointerText();
    if (!under.empty()) right = under + "  |  " + right;
    const int columns = picture.width / kGlyphWidth;
    std::string left = message_;
    if (job_) left = "Searching for spots...";
    const int room = std::max(0, columns - static_cast<int>(right.size()) - 2);
    if (static_cast<int>(left.size()) > room) left = left.substr(0, static_cast<size_t>(room));
    const int y = area + (kStatusHeight - kGlyphHeight) / 2;
    DrawText(picture, 4, y, left, kStatusText);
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

  FilmWindow& window_;
  FilmViewInputs in_;
  FilmPyramid pyramid_;
  FilmContrast contrast_;
  bool log_scale_ = false, invert_ = false;
  FilmViewport view_;
  std::vector<OverlaySpot> overlay_;
  bool show_overlay_ = false;
  bool help_ = false;
  bool setting_centre_ = false;
  int pointer_x_ = -1, pointer_y_ = -1;
  std::string message_;
  std::unique_ptr<SpotSearchJob> job_;
};

}  // namespace

int RunFilmView(FilmWindow& window, FilmViewInputs inputs) {
  FilmViewSession session(window, std::move(inputs));
  return session.Run();
}
