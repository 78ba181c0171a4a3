// The overlay as a file: the film image with its contrast stretched, the simulated spots as
// labelled circles and the found spots as crosses, in a PNG or a PDF.
#include "film/overlay_drawing.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>

namespace {

// The longer side of a PDF page in points (A4 is 842 points high).
constexpr double kPdfLongSide = 800.0;

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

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

// The marks in image pixel coordinates; `unit` is the size of a screen-like point in them.
void DrawMarks(cairo_t* cr, const OverlayPicture& p, double unit) {
  cairo_set_line_width(cr, 1.2 * unit);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9.0 * unit);
  for (const OverlaySpot& s : p.simulated) {
    const double radius = (s.percent < 0 ? 5.0 : 3.0 + 5.0 * std::clamp(s.percent, 0.0, 100.0) / 100.0) * unit;
    cairo_set_source_rgb(cr, 1.0, 0.63, 0.13);
    cairo_new_path(cr);
    cairo_arc(cr, s.col, s.row, radius, 0.0, 2.0 * M_PI);
    cairo_stroke(cr);
    const std::string label = std::to_string(s.h) + " " + std::to_string(s.k) + " " + std::to_string(s.l);
    cairo_set_source_rgb(cr, 1.0, 0.82, 0.5);
    cairo_move_to(cr, s.col + radius + 1.5 * unit, s.row + 3.0 * unit);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_source_rgb(cr, 0.25, 1.0, 0.25);
  for (const PixelPoint& f : p.found) {
    const double arm = 4.0 * unit;
    cairo_move_to(cr, f.col - arm, f.row);
    cairo_line_to(cr, f.col + arm, f.row);
    cairo_move_to(cr, f.col, f.row - arm);
    cairo_line_to(cr, f.col, f.row + arm);
    cairo_stroke(cr);
  }
  // The beam centre.
  cairo_set_source_rgb(cr, 1.0, 0.25, 0.25);
  const double arm = 6.0 * unit;
  cairo_move_to(cr, p.calibration.centre_col - arm, p.calibration.centre_row);
  cairo_line_to(cr, p.calibration.centre_col + arm, p.calibration.centre_row);
  cairo_move_to(cr, p.calibration.centre_col, p.calibration.centre_row - arm);
  cairo_line_to(cr, p.calibration.centre_col, p.calibration.centre_row + arm);
  cairo_stroke(cr);
}

FilmStatus Finish(cairo_status_t status, const std::filesystem::path& out) {
  if (status == CAIRO_STATUS_SUCCESS) return {};
  // A partial file goes; a device or pipe named as the output is left alone.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(out, ignored))) {
    std::filesystem::remove(out, ignored);
  }
  return {Quoted(out) + " could not be written: " + cairo_status_to_string(status)};
}

}  // namespace

FilmStatus WriteOverlayPicture(const OverlayPicture& p, const std::filesystem::path& out) {
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (extension != ".png" && extension != ".pdf") return {Quoted(out) + ": the overlay is written as .png or .pdf"};
  if (p.image.width <= 0 || p.image.height <= 0) return {Quoted(out) + ": the image is empty"};

  cairo_surface_t* film = FilmSurface(p);
  if (cairo_surface_status(film) != CAIRO_STATUS_SUCCESS) {
    const cairo_status_t status = cairo_surface_status(film);
    cairo_surface_destroy(film);
    return {Quoted(out) + " could not be drawn: " + cairo_status_to_string(status)};
  }
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (extension == ".png") {
    // Marks sized for a picture looked at whole: a point is a 1000th of the longer side, at least a pixel.
    const double unit = std::max(1.0, std::max(p.image.width, p.image.height) / 1000.0);
    cairo_t* cr = cairo_create(film);
    DrawMarks(cr, p, unit);
    status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(film, out.c_str());
  } else {
    const double scale = kPdfLongSide / std::max(p.image.width, p.image.height);
    cairo_surface_t* pdf = cairo_pdf_surface_create(out.c_str(), p.image.width * scale, p.image.height * scale);
    cairo_t* cr = cairo_create(pdf);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, film, 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    // In the PDF a point of the marks is a point of the page.
    DrawMarks(cr, p, 1.0 / scale);
    cairo_show_page(cr);
    status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(pdf);
    cairo_surface_destroy(pdf);
  }
  cairo_surface_destroy(film);
  return Finish(status, out);
}
