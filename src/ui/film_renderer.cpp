// Draws a film session into the film view's true-colour picture.
#include "ui/film_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/number_form.h"
#include "film/stereogram_drawing.h"
#include "platform/rgb_canvas.h"
#include "ui/film_key_map.h"
#include "ui/film_overlay_marks.h"
#include "ui/film_status_text.h"

namespace backlaue {

namespace {

constexpr int kStatusLines = 4;  // at most, for a long message, over the foot of the film

constexpr uint32_t kStatusBack = 0x101830u;
constexpr uint32_t kStatusText = 0xE0E0E0u;
constexpr uint32_t kFoundColour = 0x40FF40u;
constexpr uint32_t kCentreColour = 0xFF4040u;
constexpr uint32_t kHelpBack = 0x000000u;
constexpr uint32_t kHelpText = 0xFFFFFFu;
constexpr uint32_t kHelpKeys = 0x80FFFFu;
constexpr uint32_t kResidualColour = 0xFF40FFu;
constexpr uint32_t kOutlierColour = 0xFF4040u;
constexpr uint32_t kZoneColour = 0x40C8FFu;
constexpr uint32_t kZoneLabelBack = 0x002040u;
constexpr uint32_t kPanelEdge = 0x808080u;

int Round(double v) { return static_cast<int>(std::lround(v)); }

void DrawMarks(const FilmSession& session, const FilmViewport& view, RgbPicture& picture,
               int area) {
  const FilmCalibration& calibration = session.calibration();
  const WindowPoint centre = ImageToWindow(view, calibration.centre_col, calibration.centre_row);
  const int cx = Round(centre.x), cy = Round(centre.y);
  // The centre is where the beam meets a back or transmission film, and the foot of the
  // perpendicular from the crystal on a top detector, which has no hole or beam stop.
  if (calibration.mask_radius_px > 0 && !session.TopDetector()) {
    DrawCircle(picture, cx, cy, Round(calibration.mask_radius_px * view.scale), kCentreColour);
  }
  DrawCross(picture, cx, cy, 6, kCentreColour);
  if (session.overlay_shown()) {
    // The further grains first and unlabelled, so that the labels of the orientation shown stay.
    const auto& grains = session.grain_overlays();
    for (size_t g = 0; g < grains.size(); ++g) {
      DrawOverlayMarks(picture, area, view, session.image().width, session.image().height,
                       grains[g], OverlayLabels::kNone, FurtherGrainColour(g).rgb);
    }
    DrawOverlayMarks(picture, area, view, session.image().width, session.image().height,
                     session.overlay(), session.labels());
  }
  const std::vector<FilmSpot>& spots = session.spots();
  for (const FilmSpot& s : spots) {
    const WindowPoint w = ImageToWindow(view, s.col, s.row);
    DrawCross(picture, Round(w.x), Round(w.y), 4, kFoundColour);
  }
  if (!session.refinement()) return;
  // Each matched spot's residual, from the measured spot towards its predicted place.
  const Refinement& refinement = *session.refinement();
  for (size_t i = 0; i < refinement.spots.size() && i < spots.size(); ++i) {
    const SpotFit& fit = refinement.spots[i];
    if (!fit.indices) continue;
    const FilmSpot& s = spots[i];
    const PixelPosition predicted = FilmToPixel(calibration, fit.predicted[0], fit.predicted[1]);
    const WindowPoint from = ImageToWindow(view, s.col, s.row);
    const WindowPoint to = ImageToWindow(view, s.col + kFilmResidualScale * (predicted.col - s.col),
                                         s.row + kFilmResidualScale * (predicted.row - s.row));
    DrawLine(picture, Round(from.x), Round(from.y), Round(to.x), Round(to.y),
             fit.outlier ? kOutlierColour : kResidualColour);
  }
}

// The zones' curves, each labelled with its axis at the first place of its longest piece that
// lies in the area where the label does not cover another.
void DrawZones(const FilmSession& session, const FilmViewport& view, RgbPicture& picture,
               int area) {
  std::vector<std::array<int, 4>> taken;  // label boxes: x0, y0, x1, y1
  for (const ZoneCurve& curve : session.zones()) {
    const std::vector<PixelPosition>* longest = nullptr;
    for (const auto& piece : curve.pieces) {
      WindowPoint last{};
      for (size_t i = 0; i < piece.size(); ++i) {
        const WindowPoint w = ImageToWindow(view, piece[i].col, piece[i].row);
        if (i > 0) {
          const bool outside = (w.x < 0 && last.x < 0) || (w.y < 0 && last.y < 0) ||
                               (w.x >= picture.width && last.x >= picture.width) ||
                               (w.y >= area && last.y >= area);
          if (!outside)
            DrawLine(picture, Round(last.x), Round(last.y), Round(w.x), Round(w.y), kZoneColour);
        }
        last = w;
      }
      if (!longest || piece.size() > longest->size()) longest = &piece;
    }
    if (!longest) continue;
    const std::string label = "[" + std::to_string(curve.axis.u) + " " +
                              std::to_string(curve.axis.v) + " " + std::to_string(curve.axis.w) +
                              "]";
    const int w = static_cast<int>(label.size()) * kGlyphWidth + 2, h = kGlyphHeight;
    // Along the piece from its middle outwards, the first place with room.
    const size_t n = longest->size();
    for (size_t step = 0; step < n; step += 8) {
      const size_t i = (n / 2 + (step % 16 == 0 ? step / 2 : n - step / 2)) % n;
      const WindowPoint at = ImageToWindow(view, (*longest)[i].col, (*longest)[i].row);
      const int x0 = Round(at.x) + 3, y0 = Round(at.y) - h - 1;
      if (x0 < 0 || y0 < 0 || x0 + w >= picture.width || y0 + h >= area) continue;
      bool free = true;
      for (const auto& b : taken)
        free = free && (x0 + w < b[0] || b[2] < x0 || y0 + h < b[1] || b[3] < y0);
      if (!free) continue;
      taken.push_back({x0, y0, x0 + w, y0 + h});
      FillRect(picture, x0, y0, x0 + w - 1, y0 + h - 1, kZoneLabelBack);
      DrawText(picture, x0 + 1, y0, label, kZoneColour);
      break;
    }
  }
}

// The stereographic projection in its square: the poles, the net when asked for, the spots'
// normals.
void DrawStereogramPanel(const FilmSession& session, RgbPicture& picture, int area) {
  const FilmSquare square = FilmRenderer::StereogramSquare(picture.width, area);
  if (square.top + square.size > area) return;
  StereogramPicture stereogram;
  stereogram.poles = session.poles();
  stereogram.measured = session.MeasuredNormals();
  stereogram.wulff_net = session.wulff_net();
  stereogram.label_size = 11.0;  // window pixels
  const StereogramFrame frame{static_cast<double>(square.left), static_cast<double>(square.top),
                              static_cast<double>(square.size)};
  // Without the drawing font the marks are drawn and the labels left out.
  (void)DrawStereogramPixels(picture.pixels.data(), picture.width, picture.height, stereogram,
                             frame);
  const int x1 = square.left + square.size - 1, y1 = square.top + square.size - 1;
  DrawLine(picture, square.left, square.top, x1, square.top, kPanelEdge);
  DrawLine(picture, square.left, y1, x1, y1, kPanelEdge);
  DrawLine(picture, square.left, square.top, square.left, y1, kPanelEdge);
  DrawLine(picture, x1, square.top, x1, y1, kPanelEdge);
}

void DrawStatus(const FilmSession& session, const FilmScreen& screen, RgbPicture& picture,
                int area) {
  FillRect(picture, 0, area, picture.width - 1, picture.height - 1, kStatusBack);
  std::string right = std::to_string(session.spots().size()) + " spots  " +
                      FixedText(session.search().threshold, 1) + " sigma  zoom " +
                      FixedText(100.0 * screen.view.scale, 0) + "%";
  right = FilmContrastText(session.contrast()) + "  " + right;
  // What lies under the pointer: the pixel, its value and film place, or a simulated reflection.
  std::string under;
  if (screen.pointer_y >= 0 && screen.pointer_y < area) {
    under = session.PointText(WindowToImage(screen.view, screen.pointer_x, screen.pointer_y),
                              kFilmPointerReach / screen.view.scale);
  }
  if (!under.empty()) right = under + "  |  " + right;
  if (session.read_only()) right = "read-only  " + right;
  const int columns = picture.width / kGlyphWidth;
  // The read-out keeps its place at the right of the bottom line; a longer message goes on in
  // lines above it, over the foot of the film, rather than be cut.
  const size_t width = static_cast<size_t>(std::max(1, columns - 1));
  if (right.size() > width) right.erase(0, right.size() - width);
  // Three blanks at least between the message and the read-out; the read-out has the bottom
  // line to itself when less than a few characters would be left beside it.
  const size_t gap = 3, fewest = 8;
  const bool beside = right.size() + gap + fewest <= width;
  std::vector<std::string> lines = StatusMessageLines(
      screen.left, width, beside ? width - right.size() - gap : width, kStatusLines);
  if (!beside) lines.push_back("");
  const int top = area - static_cast<int>(lines.size() - 1) * kFilmStatusHeight;
  if (top < area) FillRect(picture, 0, top, picture.width - 1, area - 1, kStatusBack);
  const int y = area + (kFilmStatusHeight - kGlyphHeight) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    DrawText(picture, 4, y - static_cast<int>(lines.size() - 1 - i) * kFilmStatusHeight, lines[i],
             kStatusText);
  }
  DrawText(picture, picture.width - 4 - static_cast<int>(right.size()) * kGlyphWidth, y, right,
           kStatusText);
}

// The help: every line of the key map, its keys in one colour and what they do in another.
void DrawHelp(RgbPicture& picture, int area) {
  const int lines = static_cast<int>(kFilmKeyMap.size());
  const int w = 68 * kGlyphWidth, h = (lines + 2) * kGlyphHeight;
  const int x0 = std::max(0, (picture.width - w) / 2), y0 = std::max(0, (area - h) / 2);
  FillRect(picture, x0, y0, x0 + w, y0 + h, kHelpBack);
  for (int i = 0; i < lines; ++i) {
    const int y = y0 + (i + 1) * kGlyphHeight;
    DrawText(picture, x0 + kGlyphWidth, y, kFilmKeyMap[static_cast<size_t>(i)].keys, kHelpKeys);
    DrawText(picture, x0 + 17 * kGlyphWidth, y, kFilmKeyMap[static_cast<size_t>(i)].action,
             kHelpText);
  }
}

// Lines of text in a black box in the middle of the film.
void DrawBox(RgbPicture& picture, int area, const std::vector<std::string>& lines) {
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  const int w = static_cast<int>(widest + 2) * kGlyphWidth,
            h = static_cast<int>(lines.size() + 2) * kGlyphHeight;
  const int x0 = std::max(0, (picture.width - w) / 2), y0 = std::max(0, (area - h) / 2);
  FillRect(picture, x0, y0, x0 + w, y0 + h, kHelpBack);
  for (size_t i = 0; i < lines.size(); ++i) {
    DrawText(picture, x0 + kGlyphWidth, y0 + static_cast<int>(i + 1) * kGlyphHeight, lines[i],
             i == 0 ? kHelpKeys : kHelpText);
  }
}

}  // namespace

void FilmRenderer::Draw(const FilmSession& session, const FilmScreen& screen, RgbPicture& picture) {
  const FilmImage& image = session.image();
  if (pyramid_serial_ != session.image_serial()) {
    pyramid_ = BuildFilmPyramid(image.width, image.height, image.pixels);
    pyramid_serial_ = session.image_serial();
  }
  const int area = AreaHeight(picture.height);
  DrawFilmPicture(pyramid_, screen.view, MakeGreyScale(session.contrast()), picture, area);
  if (session.zones_shown()) DrawZones(session, screen.view, picture, area);
  DrawMarks(session, screen.view, picture, area);
  if (session.stereogram_shown()) DrawStereogramPanel(session, picture, area);
  if (screen.histogram) histogram_panel_.Draw(picture, area, image.pixels, session.contrast());
  DrawStatus(session, screen, picture, area);
  if (screen.help) DrawHelp(picture, area);
  if (screen.angles && !screen.help) DrawBox(picture, area, session.angle_lines());
}

}  // namespace backlaue
