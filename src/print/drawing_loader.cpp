// WriteFilmReport, WriteFilmReports and RenderPclPreview for the program: the drawing module
// loaded at the first report or preview.
#include "core/program_module.h"
#include "core/quoted_text.h"
#include "print/drawing_module.h"

namespace backlaue {

namespace {

// The type argument must be the table that the entry named by kPrintDrawingEntry returns, since a
// name alone carries no type.
Result<const PrintDrawingModule*> Drawing() {
  return LoadProgramModuleTable<PrintDrawingModule>(kDrawingModuleFile, kPrintDrawingEntry);
}

// A module that does not load gives kUnsupported, unlike the kBadInput and kCannotWrite that the
// report code itself returns.
Error NotDrawn(const std::filesystem::path& out, const std::string& error) {
  return Error{ErrorKind::kUnsupported, QuotedText(out.string()) + " cannot be drawn: " + error};
}

}  // namespace

// Has the name and signature of the module's own function, as the table's decltype fields require.
Status WriteFilmReport(const FilmReport& report, const std::filesystem::path& out) {
  const auto drawing = Drawing();
  if (!drawing) return NotDrawn(out, drawing.error);
  return (*drawing)->film_report(report, out);
}

Status WriteFilmReports(const FilmReport& report, const std::vector<std::filesystem::path>& outs) {
  const auto drawing = Drawing();
  // Only the first file is named, even when several were asked for; an empty list gives an empty
  // path instead of reading front().
  if (!drawing) return NotDrawn(outs.empty() ? "" : outs.front(), drawing.error);
  return (*drawing)->film_reports(report, outs);
}

PreviewOutcome RenderPclPreview(std::string_view pcl, const std::filesystem::path& out,
                                PreviewFormat format, const Paper& paper) {
  const auto drawing = Drawing();
  if (!drawing) {
    // Only the status is filled in; the other fields keep their defaults.
    PreviewOutcome outcome;
    outcome.written = NotDrawn(out, drawing.error);
    return outcome;
  }
  return (*drawing)->pcl_preview(pcl, out, format, paper);
}

}  // namespace backlaue
