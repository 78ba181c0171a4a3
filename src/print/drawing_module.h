// The print layer's part of the drawing module's entries (film/drawing_module.h says why drawing
// is a module).
#pragma once

#include "film/drawing_module.h"
#include "print/film_report.h"
#include "print/pcl_preview.h"

namespace backlaue {

struct PrintDrawingModule {
  decltype(&WriteFilmReport) film_report;
  decltype(&WriteFilmReports) film_reports;
  decltype(&RenderPclPreview) pcl_preview;
};

inline constexpr const char* kPrintDrawingEntry = "BacklauePrintDrawing";
extern "C" const PrintDrawingModule* BacklauePrintDrawing();

}  // namespace backlaue
