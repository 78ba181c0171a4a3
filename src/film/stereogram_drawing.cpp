// The stereographic projection of an oriented crystal as a drawing.
#include "film/stereogram_drawing.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/angles.h"
#include "image/drawing_font.h"

namespace backlaue {

namespace {

constexpr int kNetStepDeg = 10;
// Each net curve spans 180 degrees, so a step is 2 degrees of arc.
constexpr int kNetSamples = 90;

// A curve over the sphere, n(t) for t from 0 to 1, drawn where it faces the source (n_x >= 0).
template <typename Normal>
void StrokeSphereCurve(cairo_t* cr, const StereogramFrame& frame, Normal normal) {
  bool drawing = false;
  for (int s = 0; s <= kNetSamples; ++s) {
    const math::Vec3d n = normal(static_cast<double>(s) / kNetSamples);
    // A hidden point lifts the pen, so a curve that comes back into view starts afresh instead of
    // being joined by a chord. The small tolerance keeps points on the rim whose n_x rounding has
    // put just below 0.
    if (n.x < -1e-9) {
      drawing = false;
      continue;
    }
    const StereoPoint p = ProjectNormal(n);
    if (drawing) {
      cairo_line_to(cr, frame.X(p.x), frame.Y(p.y));
    } else {
      cairo_move_to(cr, frame.X(p.x), frame.Y(p.y));
    }
    drawing = true;
  }
  cairo_stroke(cr);
}

// The Wulff net with its axis upright: meridians through the top and bottom of the circle, and
// parallels about that axis, both every kNetStepDeg degrees.
void DrawWulffNet(cairo_t* cr, const StereogramFrame& frame) {
  cairo_set_source_rgb(cr, 0.78, 0.80, 0.86);
  cairo_set_line_width(cr, frame.size / 900.0);
  // The lines run from -80 to 80. Those at -90 and 90 are left out: the meridians there are the
  // outer circle, which DrawStereogram strokes itself, and the parallels shrink to points.
  for (int longitude = -90 + kNetStepDeg; longitude < 90; longitude += kNetStepDeg) {
    const double lambda = longitude * kDegToRad;
    StrokeSphereCurve(cr, frame, [&](double t) {
      const double latitude = (t - 0.5) * kPi;
      return math::Vec3d{std::cos(latitude) * std::cos(lambda),
                         std::cos(latitude) * std::sin(lambda), std::sin(latitude)};
    });
  }
  for (int latitude_deg = -90 + kNetStepDeg; latitude_deg < 90; latitude_deg += kNetStepDeg) {
    const double latitude = latitude_deg * kDegToRad;
    StrokeSphereCurve(cr, frame, [&](double t) {
      const double lambda = (t - 0.5) * kPi;
      return math::Vec3d{std::cos(latitude) * std::cos(lambda),
                         std::cos(latitude) * std::sin(lambda), std::sin(latitude)};
    });
  }
}

std::string PoleLabel(const StereoPole& pole) {
  return std::to_string(pole.h) + " " + std::to_string(pole.k) + " " + std::to_string(pole.l);
}

}  // namespace

// Expects a unit normal, which lands within the unit circle: (1, 0, 0) goes to the middle and (0,
// 1, 0) to (-1, 0). The absolute value folds the far hemisphere onto the same disc, so normals
// that differ only in the sign of n.x share a point and the hemisphere must be told apart by other
// means.
StereoPoint ProjectNormal(const math::Vec3d& n) {
  const double scale = 1.0 + std::abs(n.x);
  return {-n.y / scale, n.z / scale};
}

// Paints in layers, each over the last: net, outer circle, centre cross, poles, measured normals,
// labels. Line widths and marks scale with frame.size, so the picture looks alike at any size.
Status DrawStereogram(cairo_t* cr, const StereogramPicture& picture, const StereogramFrame& frame) {
  const double radius = frame.size * 0.5 * 0.95;
  const double cx = frame.X(0.0), cy = frame.Y(0.0);
  cairo_save(cr);
  // The clip confines the white paint, which would otherwise cover the whole surface, to the
  // frame. It lasts until cairo_restore, which every way out must therefore reach.
  cairo_rectangle(cr, frame.left, frame.top, frame.size, frame.size);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  if (picture.wulff_net) DrawWulffNet(cr, frame);
  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_set_line_width(cr, frame.size / 400.0);
  cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * kPi);
  cairo_stroke(cr);
  // The beam's pole at the middle.
  const double arm = frame.size / 80.0;
  cairo_move_to(cr, cx - arm, cy);
  cairo_line_to(cr, cx + arm, cy);
  cairo_move_to(cr, cx, cy - arm);
  cairo_line_to(cr, cx, cy + arm);
  cairo_stroke(cr);

  const double dot = frame.size / 160.0;
  cairo_set_line_width(cr, frame.size / 600.0);
  for (const StereoPole& pole : picture.poles) {
    const double x = frame.X(pole.x), y = frame.Y(pole.y);
    // cairo_arc draws a line from the current point, if there is one, to the start of the arc; a
    // new sub-path rules that out.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, dot, 0.0, 2.0 * kPi);
    // Poles of both hemispheres share the disc: filled dots are on the source side, open rings on
    // the other.
    if (pole.hemisphere == Hemisphere::kSource) {
      cairo_set_source_rgb(cr, 0.10, 0.25, 0.75);
      cairo_fill(cr);
    } else {
      cairo_set_source_rgb(cr, 0.55, 0.60, 0.75);
      cairo_stroke(cr);
    }
  }
  cairo_set_source_rgb(cr, 0.85, 0.10, 0.10);
  cairo_set_line_width(cr, frame.size / 500.0);
  for (const math::Vec3d& n : picture.measured) {
    const StereoPoint p = ProjectNormal(n);
    const double x = frame.X(p.x), y = frame.Y(p.y);
    cairo_move_to(cr, x - dot, y - dot);
    cairo_line_to(cr, x + dot, y + dot);
    cairo_move_to(cr, x - dot, y + dot);
    cairo_line_to(cr, x + dot, y - dot);
    cairo_stroke(cr);
  }

  // Chosen last, so a missing font costs only the labels: the rest is already drawn when the error
  // is returned.
  Status font = UseDrawingFont(cr);
  if (!font.ok()) {
    cairo_restore(cr);
    return font;
  }
  cairo_set_font_size(cr, picture.label_size > 0.0 ? picture.label_size : frame.size / 45.0);
  cairo_set_source_rgb(cr, 0.05, 0.10, 0.35);
  for (const StereoPole& pole : picture.poles) {
    if (pole.hemisphere != Hemisphere::kSource) continue;
    // Signs do not count: with a limit of 3, "1 -1 1" is labelled and "2 2 0" is not.
    if (std::abs(pole.h) + std::abs(pole.k) + std::abs(pole.l) > picture.label_index_sum) continue;
    cairo_move_to(cr, frame.X(pole.x) + 1.5 * dot, frame.Y(pole.y) - 1.5 * dot);
    cairo_show_text(cr, PoleLabel(pole).c_str());
  }
  cairo_restore(cr);
  return font;
}

Status DrawStereogramPixels(uint32_t* pixels, int width, int height,
                            const StereogramPicture& picture, const StereogramFrame& frame) {
  // Cairo wraps the caller's buffer directly, so its stride must equal the packed rows of 4 bytes
  // a pixel. The buffer must hold width * height pixels and remains the caller's.
  if (width <= 0 || height <= 0 ||
      cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != width * 4) {
    return Error{ErrorKind::kBadInput, "the picture cannot be drawn into"};
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  Status drawn = DrawStereogram(cr, picture, frame);
  // A cairo context keeps its first error and ignores later drawing, so one check at the end
  // covers every call. An error from DrawStereogram itself is not overwritten.
  if (drawn && cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    drawn = Error{ErrorKind::kOutOfMemory, "the stereogram could not be drawn"};
  cairo_destroy(cr);
  // The flush completes any pending drawing before the caller reads the pixels.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return drawn;
}

}  // namespace backlaue
