// The overlay as a file: the film image with its contrast stretched, the simulated spots as
// labelled circles and the found spots as crosses, in a PNG or a PDF.
#include "film/overlay_drawing.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "core/quoted_text.h"
#include "film/overlay_labels.h"
#include "film/overlay_marks.h"
#include "image/cairo_output.h"
#include "image/drawing_font.h"

namespace backlaue {

namespace {

// The longer side of a PDF page in points (A4 is 842 points high).
constexpr double kPdfLongSide = 800.0;

// The film as an RGB24 image surface through the grey scale.
CairoSurface FilmSurface(const OverlayPicture& p) {
  CairoSurface owner(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.image.width, p.image.height));
  cairo_surface_t* surface = owner.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return owner;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const GreyScale grey = MakeGreyScale(p.contrast);
  for (int r = 0; r < p.image.height; ++r) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(r) * stride);
    for (int c = 0; c < p.image.width; ++c) {
      const uint32_t g = grey(p.image.At(c, r));
      row[c] = g << 16 | g << 8 | g;
    }
  }
  cairo_surface_mark_dirty(surface);
  return owner;
}

// A plus-shaped cross of arms `arm` long about (x, y), stroked in the current colour.
void StrokeCross(cairo_t* cr, double x, double y, double arm) {
  cairo_move_to(cr, x - arm, y);
  cairo_line_to(cr, x + arm, y);
  cairo_move_to(cr, x, y - arm);
  cairo_line_to(cr, x, y + arm);
  cairo_stroke(cr);
}

void SetSourceColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// The circles and labels as the screen lays them out, a point `unit` image pixels: the circles in
// `colour`, the labels in the drawing font at the size whose characters fill the screen's cells,
// light in a dark outline.
void DrawSimulated(cairo_t* cr, const OverlayPicture& p, const std::vector<OverlaySpot>& spots,
                   OverlayLabels labels, uint32_t colour, double unit) {
  OverlayFrame frame;
  frame.unit = unit;
  frame.shown = {-0.5, -0.5, p.image.width - 0.5, p.image.height - 0.5};
  frame.label_bounds = frame.shown;
  const OverlayMarks marks = LayOutOverlayMarks(spots, labels, frame);
  cairo_set_line_width(cr, kOverlayRingWidth * unit);
  SetSourceColour(cr, colour);
  for (const OverlayCircle& c : marks.circles) {
    cairo_new_path(cr);
    cairo_arc(cr, c.x, c.y, c.radius, 0.0, 2.0 * M_PI);
    cairo_stroke(cr);
  }
  if (marks.labels.empty()) return;
  // The face is monospaced: its advance at a large size gives the size of a cell's width.
  constexpr double kProbeSize = 1000.0;
  cairo_set_font_size(cr, kProbeSize);
  cairo_text_extents_t probe;
  cairo_text_extents(cr, "0", &probe);
  if (!(probe.x_advance > 0.0)) return;
  cairo_set_font_size(cr, kProbeSize * kOverlayLabelCellWidth * unit / probe.x_advance);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double halo = kOverlayLabelHalo * unit;
  // The glyphs in the middle of the cell's height.
  const double baseline =
      halo + (kOverlayLabelCellHeight * unit - font.ascent - font.descent) / 2.0 + font.ascent;
  cairo_set_line_width(cr, 2.0 * halo);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const OverlayLabelMark& label : marks.labels) {
    cairo_new_path(cr);
    cairo_move_to(cr, label.box.x0 + halo, label.box.y0 + baseline);
    cairo_text_path(cr, label.text.c_str());
    SetSourceColour(cr, kOverlayLabelOutline);
    cairo_stroke_preserve(cr);
    SetSourceColour(cr, kOverlayLabelColour);
    cairo_fill(cr);
  }
}

// The marks in image pixel coordinates; `unit` is the size of a screen-like point in them.
void DrawMarks(cairo_t* cr, const OverlayPicture& p, double unit) {
  // The further grains first and unlabelled, as on the screen, so that the first's labels stay.
  for (const OverlayGrain& grain : p.grains)
    DrawSimulated(cr, p, grain.spots, OverlayLabels::kNone, grain.colour, unit);
  DrawSimulated(cr, p, p.simulated, p.labels, kOverlayColour, unit);
  cairo_set_line_width(cr, 1.2 * unit);
  cairo_set_source_rgb(cr, 0.25, 1.0, 0.25);
  for (const PixelPosition& f : p.found) StrokeCross(cr, f.col, f.row, 4.0 * unit);
  // The beam centre.
  cairo_set_source_rgb(cr, 1.0, 0.25, 0.25);
  StrokeCross(cr, p.calibration.centre_col, p.calibration.centre_row, 6.0 * unit);
}

}  // namespace

Status DrawOverlayPicture(cairo_t* cr, const OverlayPicture& p, double unit) {
  if (Status font = UseDrawingFont(cr); !font) return font;
  const CairoSurface owner = FilmSurface(p);
  cairo_surface_t* film = owner.get();
  const cairo_status_t made = cairo_surface_status(film);
  if (made == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    // The surface's pixel (c, r) covers [c, c + 1) x [r, r + 1): shift by half a pixel.
    cairo_set_source_surface(cr, film, -0.5, -0.5);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, -0.5, -0.5, p.image.width, p.image.height);
    cairo_fill(cr);
    // Nothing of the marks reaches beyond the film, onto what is drawn beside it.
    cairo_rectangle(cr, -0.5, -0.5, p.image.width, p.image.height);
    cairo_clip(cr);
    DrawMarks(cr, p, unit);
    cairo_restore(cr);
  }
  if (made == CAIRO_STATUS_SUCCESS) return {};
  return Error{ErrorKind::kCannotWrite,
               std::string("the film could not be drawn: ") + cairo_status_to_string(made)};
}

Status WriteOverlayPicture(const OverlayPicture& p, const std::filesystem::path& out) {
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  if (extension != ".png" && extension != ".pdf")
    return Error{ErrorKind::kBadInput,
                 QuotedText(out.string()) + ": the overlay is written as .png or .pdf"};
  if (p.image.width <= 0 || p.image.height <= 0)
    return Error{ErrorKind::kBadInput, QuotedText(out.string()) + ": the image is empty"};

  if (Status font = LoadDrawingFont(); !font) return font;

  const bool png = extension == ".png";
  // PNG: a pixel a film pixel, and a mark's point a 1000th of the longer side (at least a pixel).
  // PDF: the film fitted to the page, and a mark's point a screen pixel on paper.
  const double scale = png ? 1.0 : kPdfLongSide / std::max(p.image.width, p.image.height);
  const double unit = png ? std::max(1.0, std::max(p.image.width, p.image.height) / 1000.0)
                          : kOverlayPagePoint / scale;
  AtomicFile file(out);
  if (!file.ok())
    return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
  const CairoSurface surface_owner = CairoPageSurface(
      png, p.image.width, p.image.height, p.image.width * scale, p.image.height * scale, file);
  cairo_surface_t* surface = surface_owner.get();
  if (const cairo_status_t made = cairo_surface_status(surface); made != CAIRO_STATUS_SUCCESS) {
    return Error{ErrorKind::kCannotWrite,
                 QuotedText(out.string()) + " " + CairoOutputProblem(file, made)};
  }
  CairoContext context(cairo_create(surface));
  cairo_t* cr = context.get();
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0.5, 0.5);
  const Status drawn = DrawOverlayPicture(cr, p, unit);
  const cairo_status_t status = FinishCairoPage(context, surface, png, drawn.ok(), file);
  if (status != CAIRO_STATUS_SUCCESS)
    return Error{ErrorKind::kCannotWrite,
                 QuotedText(out.string()) + " " + CairoOutputProblem(file, status)};
  if (!file.Commit())
    return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
  return {};
}

}  // namespace backlaue
