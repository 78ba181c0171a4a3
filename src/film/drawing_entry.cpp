// The drawing module's entry for the film layer.
#include "film/drawing_module.h"

namespace backlaue {

extern "C" __attribute__((visibility("default"))) const FilmDrawingModule* BacklaueFilmDrawing() {
  static constexpr FilmDrawingModule kDrawing{&WriteOverlayPicture, &DrawStereogramPixels};
  return &kDrawing;
}

}  // namespace backlaue
