// WriteOverlayPicture and DrawStereogramPixels for the program: the drawing module loaded at the
// first drawing.
#include "core/program_module.h"
#include "core/quoted_text.h"
#include "film/drawing_module.h"

namespace backlaue {

namespace {

// Forwards the two film drawing calls to a module loaded at run time. Each wrapper asks Drawing
// for the module's table of function pointers and calls through it. When loading fails, the
// wrapper returns an unsupported error carrying the loader's reason, and nothing is drawn.
Result<const FilmDrawingModule*> Drawing() {
  return LoadProgramModuleTable<FilmDrawingModule>(kDrawingModuleFile, kFilmDrawingEntry);
}

}  // namespace

Status WriteOverlayPicture(const OverlayPicture& picture, const std::filesystem::path& out) {
  const auto drawing = Drawing();
  if (!drawing) {
    return Error{ErrorKind::kUnsupported,
                 QuotedText(out.string()) + " cannot be drawn: " + drawing.error};
  }
  // The first dereference unwraps the result, the second reaches the table's function pointer.
  return (*drawing)->write_overlay(picture, out);
}

Status DrawStereogramPixels(uint32_t* pixels, int width, int height,
                            const StereogramPicture& picture, const StereogramFrame& frame) {
  const auto drawing = Drawing();
  if (!drawing) {
    return Error{ErrorKind::kUnsupported, "the stereogram cannot be drawn: " + drawing.error};
  }
  return (*drawing)->stereogram_pixels(pixels, width, height, picture, frame);
}

}  // namespace backlaue
