// The fixed-pitch face of the pages the program draws, named by its font file.
#include "print/preview_font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

std::filesystem::path PreviewFontFile() { return BACKLAUE_PREVIEW_FONT; }

// The face is kept for the rest of the run: cairo holds on to the faces it has drawn with.
cairo_font_face_t* PreviewFontFace() {
  static cairo_font_face_t* const face = [] () -> cairo_font_face_t* {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library, PreviewFontFile().c_str(), 0, &ft_face) != 0) {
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

