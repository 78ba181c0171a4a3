// cairo's output streams onto an AtomicFile.
#include "image/cairo_output.h"

#include <cairo-pdf.h>

namespace backlaue {

// `closure` has to be the AtomicFile itself. cairo learns only that a write failed; the reason
// stays in the file, where CairoOutputProblem looks first.
cairo_status_t WriteCairoStream(void* closure, const unsigned char* data, unsigned int length) {
  return AtomicFile::WriteCallback(closure, data, length) ? CAIRO_STATUS_SUCCESS
                                                          : CAIRO_STATUS_WRITE_ERROR;
}

std::string CairoOutputProblem(const AtomicFile& file, cairo_status_t status) {
  if (!file.ok()) return file.problem();
  return std::string("could not be drawn: ") + cairo_status_to_string(status);
}

// The PDF surface keeps the address of `file` and writes through it until it is finished, so the
// file must outlive it.
CairoSurface CairoPageSurface(bool png, int width, int height, double width_pt, double height_pt,
                              AtomicFile& file) {
  return CairoSurface(
      png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
          : cairo_pdf_surface_create_for_stream(WriteCairoStream, &file, width_pt, height_pt));
}

cairo_status_t FinishCairoPage(CairoContext& context, cairo_surface_t* surface, bool png,
                               bool drawn, AtomicFile& file) {
  cairo_t* cr = context.get();
  if (!png) cairo_show_page(cr);
  // Read after cairo_show_page, to catch its failure, and before the reset, after which `cr` may
  // no longer be used.
  cairo_status_t status = drawn ? cairo_status(cr) : CAIRO_STATUS_NO_MEMORY;
  context.reset();
  if (png) {
    if (status == CAIRO_STATUS_SUCCESS)
      status = cairo_surface_write_to_png_stream(surface, WriteCairoStream, &file);
  } else {
    // Finishing writes out the rest of the PDF, so the surface's status is read only afterwards.
    // An earlier failure is kept.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  }
  return status;
}

}  // namespace backlaue
