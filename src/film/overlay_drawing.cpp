// The overlay as a file: the film image with its contrast stretched, the simulated spots as
// labelled circles and the found spots as crosses, in a PNG or a PDF.
#include "film/overlay_drawing.h"

#include "core/quoted_text.h"
#include "film/cairo_output.h"
#include "film/drawing_font.h"
#include "film/overlay_labels.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The longer side of a PDF page in points (A4 is 842 points high).
constexpr double kPdfLongSide = 800.0;


// The film as an RGB24 image surface through the grey scale.
cairo_surface_t* FilmSurface(const OverlayPicture& p) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.image.width, p.image.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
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
  return surface;
}

// A plus-shaped cross of arms `arm` long about (x, y), stroked in the current colour.
void StrokeCross(cairo_t* cr, double x, double y, double arm) {
  cairo_move_to(cr, x - arm, y);
  cairo_line_to(cr, x + arm, y);
  cairo_move_to(cr, x, y - arm);
  cairo_line_to(cr, x, y + arm);
  cairo_stroke(cr);
}

// The radius of a spot's circle in screen-like points: larger for stronger spots.
double CirclePoints(const OverlaySpot& s) {
  return s.percent < 0 ? 5.0 : 3.0 + 5.0 * std::clamp(s.percent, 0.0, 100.0) / 100.0;
}

// The labels that find room inside the image, light text in a dark outline so that it reads on
// light and dark film alike.
void DrawLabels(cairo_t* cr, const OverlayPicture& p, double unit) {
  const double halo = 1.0 * unit;  // the outline's reach beyond the glyphs
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  std::vector<LabelBox> marks;
  marks.reserve(p.simulated.size());
  for (const OverlaySpot& s : p.simulated) {
    const double radius = CirclePoints(s) * unit;
    marks.push_back({s.col - radius, s.row - radius, s.col + radius, s.row + radius});
  }
  std::vector<LabelRequest> requests;
  std::vector<std::string> texts;
  for (const size_t i : OverlayLabelOrder(p.simulated, p.labels)) {
    const OverlaySpot& s = p.simulated[i];
    texts.push_back(std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l));
    cairo_text_extents_t text;
    cairo_text_extents(cr, texts.back().c_str(), &text);
    requests.push_back({s.col, s.row, CirclePoints(s) * unit, text.x_advance + 2.0 * halo,
                        font.ascent + font.descent + 2.0 * halo, i});
  }
  const LabelBox image{-0.5, -0.5, p.image.width - 0.5, p.image.height - 0.5};
  const std::vector<LabelBox> obstacles = OverlayLabelObstacles(marks, requests, p.labels);
  const auto boxes = PlaceOverlayLabels(requests, obstacles, image, 1.5 * unit);
  cairo_set_line_width(cr, 2.0 * halo);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (size_t j = 0; j < boxes.size(); ++j) {
    if (!boxes[j]) continue;
    cairo_new_path(cr);
    cairo_move_to(cr, boxes[j]->x0 + halo, boxes[j]->y0 + halo + font.ascent);
    cairo_text_path(cr, texts[j].c_str());
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1.0, 0.88, 0.44);
    cairo_fill(cr);
  }
}

// The marks in image pixel coordinates; `unit` is the size of a screen-like point in them.
void DrawMarks(cairo_t* cr, const OverlayPicture& p, double unit) {
  cairo_set_line_width(cr, 1.2 * unit);
  cairo_set_font_size(cr, 9.0 * unit);
  cairo_set_source_rgb(cr, 1.0, 0.63, 0.13);
  for (const OverlaySpot& s : p.simulated) {
    cairo_new_path(cr);
    cairo_arc(cr, s.col, s.row, CirclePoints(s) * unit, 0.0, 2.0 * M_PI);
    cairo_stroke(cr);
  }
  DrawLabels(cr, p, unit);
  cairo_set_line_width(cr, 1.2 * unit);
  cairo_set_source_rgb(cr, 0.25, 1.0, 0.25);
  for (const PixelPoint& f : p.found) StrokeCross(cr, f.col, f.row, 4.0 * unit);
  // The beam centre.
  cairo_set_source_rgb(cr, 1.0, 0.25, 0.25);
  StrokeCross(cr, p.calibration.centre_col, p.calibration.centre_row, 6.0 * unit);
}

}  // namespace

Status DrawOverlayPicture(cairo_t* cr, const OverlayPicture& p, double unit) {
  if (Status font = UseDrawingFont(cr); !font) return font;
  cairo_surface_t* film = FilmSurface(p);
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
  cairo_surface_destroy(film);
  if (made == CAIRO_STATUS_SUCCESS) return {};
  return Error{ErrorKind::kCannotWrite, std::string("the film could not be drawn: ") + cairo_status_to_string(made)};
}

Status WriteOverlayPicture(const OverlayPicture& p, const std::filesystem::path& out) {
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (extension != ".png" && extension != ".pdf") return Error{ErrorKind::kBadInput, QuotedText(out.string()) + ": the overlay is written as .png or .pdf"};
  if (p.image.width <= 0 || p.image.height <= 0) return Error{ErrorKind::kBadInput, QuotedText(out.string()) + ": the image is empty"};

  if (Status font = LoadDrawingFont(); !font) return font;

  const bool png = extension == ".png";
  // PNG: a pixel a film pixel, and a mark's point a 1000th of the longer side (at least a pixel).
  // PDF: the film fitted to the page, and a mark's point a point of the page.
  const double scale = png ? 1.0 : kPdfLongSide / std::max(p.image.width, p.image.height);
  const double unit = png ? std::max(1.0, std::max(p.image.width, p.image.height) / 1000.0) : 1.0 / scale;
  AtomicFile file(out);
  if (!file.ok()) return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
  cairo_surface_t* surface =
      png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.image.width, p.image.height)
          : cairo_pdf_surface_create_for_stream(WriteCairoStream, &file, p.image.width * scale,
                                                p.image.height * scale);
  if (const cairo_status_t made = cairo_surface_status(surface); made != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + CairoOutputProblem(file, made)};
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0.5, 0.5);
  const Status drawn = DrawOverlayPicture(cr, p, unit);
  if (!png) cairo_show_page(cr);
  cairo_status_t status = drawn ? cairo_status(cr) : CAIRO_STATUS_NO_MEMORY;
  cairo_destroy(cr);
  if (png) {
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, WriteCairoStream, &file);
  } else {
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  }
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + CairoOutputProblem(file, status)};
  if (!file.Commit()) return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
  return {};
}
