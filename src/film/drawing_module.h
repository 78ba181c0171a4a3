// Drawing with cairo is a module of its own, loaded at the first drawing (an overlay file, the
// stereogram, a film report, a print preview), so that every other run starts without cairo and
// the font, pixman and X libraries it pulls in. This is the film layer's part of its entries.
#pragma once

#include "film/overlay_drawing.h"
#include "film/stereogram_drawing.h"

namespace backlaue {

inline constexpr const char* kDrawingModuleFile = "backlaue-drawing.so";

struct FilmDrawingModule {
  decltype(&WriteOverlayPicture) write_overlay;
  decltype(&DrawStereogramPixels) stereogram_pixels;
};

inline constexpr const char* kFilmDrawingEntry = "BacklaueFilmDrawing";
extern "C" const FilmDrawingModule* BacklaueFilmDrawing();

}  // namespace backlaue
