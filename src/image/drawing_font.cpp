// The one face of the texts that cairo draws, loaded from its font file.
#include "image/drawing_font.h"

#include <cairo-ft.h>
#include <ft2build.h>

#include "core/quoted_text.h"
#include FT_FREETYPE_H

#include <string>

namespace backlaue {

std::filesystem::path DrawingFontFile() { return BACKLAUE_DRAWING_FONT; }

namespace {

// The face of the font file, or null when it cannot be loaded. It is kept for the rest of the
// run: cairo holds on to the faces it has drawn with.
cairo_font_face_t* LoadedFace() {
  static cairo_font_face_t* const face = []() -> cairo_font_face_t* {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library, DrawingFontFile().c_str(), 0, &ft_face) != 0) {
      FT_Done_FreeType(library);
      return nullptr;
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
    if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(font);
      FT_Done_Face(ft_face);
      FT_Done_FreeType(library);
      return nullptr;
    }
    return font;
  }();
  return face;
}

}  // namespace

Status LoadDrawingFont() {
  if (LoadedFace()) return {};
  return Error{ErrorKind::kCannotRead, "the font file " + QuotedText(DrawingFontFile().string()) +
                                           " could not be loaded (install fonts-dejavu-core)"};
}

Status UseDrawingFont(cairo_t* cr) {
  Status loaded = LoadDrawingFont();
  if (loaded) cairo_set_font_face(cr, LoadedFace());
  return loaded;
}

}  // namespace backlaue
