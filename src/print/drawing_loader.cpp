// WriteFilmReport, WriteFilmReports and RenderPclPreview for the program: the drawing module
// loaded at the first report or preview.
#include "core/program_module.h"
#include "core/quoted_text.h"
#include "print/drawing_module.h"

namespace backlaue {

namespace {

const PrintDrawingModule* Drawing(std::string& error) {
  return LoadProgramModuleTable<PrintDrawingModule>(kDrawingModuleFile, kPrintDrawingEntry, error);
}

Error NotDrawn(const std::filesystem::path& out, const std::string& error) {
  return Error{ErrorKind::kUnsupported, QuotedText(out.string()) + " cannot be drawn: " + error};
}

}  // namespace

Status WriteFilmReport(const FilmReport& report, const std::filesystem::path& out) {
  std::string error;
  const PrintDrawingModule* drawing = Drawing(error);
  if (drawing == nullptr) return NotDrawn(out, error);
  return drawing->film_report(report, out);
}

Status WriteFilmReports(const FilmReport& report, const std::vector<std::filesystem::path>& outs) {
  std::string error;
  const PrintDrawingModule* drawing = Drawing(error);
  if (drawing == nullptr) return NotDrawn(outs.empty() ? "" : outs.front(), error);
  return drawing->film_reports(report, outs);
}

PreviewOutcome RenderPclPreview(std::string_view pcl, const std::filesystem::path& out,
                                PreviewFormat format, const Paper& paper) {
  std::string error;
  const PrintDrawingModule* drawing = Drawing(error);
  if (drawing == nullptr) {
    PreviewOutcome outcome;
    outcome.written = NotDrawn(out, error);
    return outcome;
  }
  return drawing->pcl_preview(pcl, out, format, paper);
}

}  // namespace backlaue
