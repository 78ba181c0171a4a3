// Owners of cairo's surfaces and contexts, and cairo's output streams onto an AtomicFile, so that
// every picture cairo draws is written whole.
#pragma once

#include <cairo.h>

#include <string>

#include "core/atomic_file.h"
#include "core/c_owner.h"

namespace backlaue {

// cairo never returns a null surface or context (a failed one carries its status), so an owner
// always holds one to destroy.
using CairoSurface = COwner<cairo_surface_t, cairo_surface_destroy>;
using CairoContext = COwner<cairo_t, cairo_destroy>;
using CairoFontOptions = COwner<cairo_font_options_t, cairo_font_options_destroy>;

// cairo's write function (cairo_pdf_surface_create_for_stream, cairo_surface_write_to_png_stream)
// with the AtomicFile as its closure.
cairo_status_t WriteCairoStream(void* closure, const unsigned char* data, unsigned int length);

// What to say after a cairo output to `file` ended with `status`: the file's own problem, with
// the system's reason, when it has one ("cannot be written: No space left on device"), else
// cairo's ("could not be drawn: out of memory").
std::string CairoOutputProblem(const AtomicFile& file, cairo_status_t status);

// A surface for one page onto `file`: for a PNG an RGB24 image of width x height pixels, else a
// PDF page of width_pt x height_pt points streamed into the file.
CairoSurface CairoPageSurface(bool png, int width, int height, double width_pt, double height_pt,
                              AtomicFile& file);
// Ends the page drawn through `context` onto `surface` and writes it into `file`: the PDF page
// shown and the surface finished, or the image written as a PNG. The context is released first.
// The first failure's status; CAIRO_STATUS_NO_MEMORY when `drawn` is false.
cairo_status_t FinishCairoPage(CairoContext& context, cairo_surface_t* surface, bool png,
                               bool drawn, AtomicFile& file);

}  // namespace backlaue
