// The drawing module's entry for the print layer.
#include "print/drawing_module.h"

namespace backlaue {

extern "C" __attribute__((visibility("default"))) const PrintDrawingModule* BacklauePrintDrawing() {
  static constexpr PrintDrawingModule kDrawing{&WriteFilmReport, &WriteFilmReports,
                                               &RenderPclPreview};
  return &kDrawing;
}

}  // namespace backlaue
