// Drawing the marks of a PCL stream with cairo, into a PDF document or PNG images.
#include "print/pcl_preview.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <memory>

#include "core/atomic_file.h"
#include "core/quoted_text.h"
#include "core/result.h"
#include "image/cairo_output.h"
#include "image/drawing_font.h"

namespace backlaue {

namespace {

constexpr double kPointsPerDot = 72.0 / 300.0;
// Capital height of Courier, the fixed-pitch face that PCL printers use by default, per em
// (its font metrics give 562 per 1000). The preview's face is scaled to the same capitals, so
// that lines set at a given height take the room they take on the printer.
constexpr double kCourierCapHeight = 0.562;

std::string Utf8(char32_t c) {
  std::string text;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

// Paints marks on a cairo context whose user space is in dots on the paper.
class CairoPainter {
 public:
  explicit CairoPainter(const Paper& paper) : paper_(paper) {}

  void Begin(cairo_t* cr) {
    cr_ = cr;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);  // dot rectangles stay whole dots
    (void)UseDrawingFont(cr_);                       // loaded before the preview begins
    const CairoFontOptions options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options.get());
    cairo_set_font_size(cr_, 1000.0);
    cairo_text_extents_t capital;
    cairo_text_extents(cr_, "H", &capital);
    face_scale_ = capital.height > 100.0 ? kCourierCapHeight * 1000.0 / capital.height : 1.0;
  }

  void Paint(const PclMark& mark, PreviewPage& page) {
    if (mark.kind == PclMark::Kind::kRectangle) {
      // Only the part on the paper is drawn; marks far off it never reach cairo's fixed point.
      const double x1 = std::max(mark.x, 0.0), y1 = std::max(mark.y, 0.0);
      const double x2 = std::min(mark.x + mark.width, static_cast<double>(paper_.width_dots));
      const double y2 = std::min(mark.y + mark.height, static_cast<double>(paper_.height_dots));
      ++page.rectangles;
      if (x2 <= x1 || y2 <= y1) return;
      cairo_set_source_rgb(cr_, mark.grey, mark.grey, mark.grey);
      cairo_rectangle(cr_, x1, y1, x2 - x1, y2 - y1);
      cairo_fill(cr_);
      return;
    }
    ++page.characters;
    const double margin = mark.height * 2.0;
    if (mark.x < -margin || mark.x > paper_.width_dots + margin || mark.y < -margin ||
        mark.y > paper_.height_dots + margin) {
      return;
    }
    const std::string text = Utf8(mark.character);
    cairo_set_source_rgb(cr_, 0.0, 0.0, 0.0);
    cairo_set_font_size(cr_, mark.height * face_scale_);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    // Each character stands in the middle of its fixed-pitch cell.
    cairo_move_to(cr_, mark.x + (mark.width - extents.x_advance) / 2.0, mark.y);
    cairo_show_text(cr_, text.c_str());
  }

 private:
  const Paper& paper_;
  cairo_t* cr_ = nullptr;
  double face_scale_ = 1.0;
};

// Why the output to `file` failed, for the end of "cannot write OUT: ...": the system's reason
// when the file has one, else cairo's; a page other than OUT itself is named.
std::string OutputProblem(const AtomicFile& file, const std::filesystem::path& out,
                          cairo_status_t status) {
  std::string reason = file.ok() ? std::string(cairo_status_to_string(status)) : file.reason();
  if (file.target() == out) return reason;
  return QuotedText(file.target().string()) + ": " + reason;
}

class PdfSink final : public PclPageSink {
 public:
  PdfSink(const std::filesystem::path& out, const Paper& paper, PreviewOutcome& result)
      : out_(out), result_(result), file_(out), painter_(paper) {
    surface_.reset(cairo_pdf_surface_create_for_stream(WriteCairoStream, &file_,
                                                       paper.width_dots * kPointsPerDot,
                                                       paper.height_dots * kPointsPerDot));
    cr_.reset(cairo_create(surface_.get()));
    cairo_scale(cr_.get(), kPointsPerDot, kPointsPerDot);
    painter_.Begin(cr_.get());
    result_.pages.push_back({out, 0, 0});
    if (!file_.ok() || cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) Fail();
  }

  void Mark(const PclMark& mark) override {
    if (!failed_) painter_.Paint(mark, result_.pages.back());
  }

  bool EndPage() override {
    if (failed_) return false;
    cairo_show_page(cr_.get());
    if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) {
      Fail();
      return false;
    }
    result_.pages.push_back({result_.pages.back().file, 0, 0});
    return true;
  }

  // The document whole in its temporary file.
  bool Finish() {
    result_.pages.pop_back();  // the page begun after the last eject holds nothing
    if (failed_) return false;
    cr_.reset();
    cairo_surface_finish(surface_.get());
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS || !file_.Finish()) {
      Fail();
      return false;
    }
    return true;
  }

  bool Commit() {
    if (file_.Commit()) return true;
    result_.written = Error{ErrorKind::kCannotWrite, file_.reason()};
    return false;
  }

 private:
  void Fail() {
    failed_ = true;
    cairo_status_t status = cr_ ? cairo_status(cr_.get()) : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_.get());
    result_.written = Error{ErrorKind::kCannotWrite, OutputProblem(file_, out_, status)};
  }

  std::filesystem::path out_;
  PreviewOutcome& result_;
  AtomicFile file_;  // outlives the surface, whose end writes to it
  CairoSurface surface_;
  CairoContext cr_;
  CairoPainter painter_;
  bool failed_ = false;
};

// Every page goes to a temporary file of its own, and the pages take their places only when all
// of them are written: a failure leaves the old set of pages as it was.
class PngSink final : public PclPageSink {
 public:
  PngSink(const std::filesystem::path& out, const Paper& paper, PreviewOutcome& result)
      : out_(out), paper_(paper), result_(result), painter_(paper) {
    StartPage();
  }
  ~PngSink() override = default;

  void Mark(const PclMark& mark) override {
    if (!failed_) painter_.Paint(mark, result_.pages.back());
  }

  bool EndPage() override {
    if (failed_) return false;
    files_.push_back(std::make_unique<AtomicFile>(result_.pages.back().file));
    AtomicFile& file = *files_.back();
    const cairo_status_t status =
        file.ok() ? cairo_surface_write_to_png_stream(surface_.get(), WriteCairoStream, &file)
                  : CAIRO_STATUS_WRITE_ERROR;
    // Flushed and closed at once: a long preview holds no descriptor per page.
    if (status != CAIRO_STATUS_SUCCESS || !file.Finish()) {
      failed_ = true;
      result_.written = Error{ErrorKind::kCannotWrite, OutputProblem(file, out_, status)};
      return false;
    }
    StartPage();
    return !failed_;
  }

  bool Finish() {
    result_.pages.pop_back();
    return !failed_;
  }

  bool Commit() {
    for (const auto& file : files_) {
      if (!file->Commit()) {
        result_.written =
            Error{ErrorKind::kCannotWrite, OutputProblem(*file, out_, CAIRO_STATUS_SUCCESS)};
        return false;
      }
    }
    return true;
  }

 private:
  void StartPage() {
    cr_.reset();
    surface_.reset(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, paper_.width_dots, paper_.height_dots));
    cr_.reset(cairo_create(surface_.get()));
    cairo_set_source_rgb(cr_.get(), 1.0, 1.0, 1.0);
    cairo_paint(cr_.get());
    painter_.Begin(cr_.get());
    result_.pages.push_back({PngPagePath(out_, result_.pages.size() + 1), 0, 0});
    if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) {
      failed_ = true;
      result_.written =
          Error{ErrorKind::kCannotWrite, cairo_status_to_string(cairo_status(cr_.get()))};
    }
  }

  std::filesystem::path out_;
  const Paper& paper_;
  PreviewOutcome& result_;
  std::vector<std::unique_ptr<AtomicFile>> files_;  // the pages written, not yet in their places
  CairoSurface surface_;
  CairoContext cr_;
  CairoPainter painter_;
  bool failed_ = false;
};

}  // namespace

std::filesystem::path PngPagePath(const std::filesystem::path& out, size_t page) {
  if (page <= 1) return out;
  std::filesystem::path path = out;
  path.replace_filename(out.stem().string() + "-" + std::to_string(page) +
                        out.extension().string());
  return path;
}

namespace {

// A sink that failed has said why; this makes sure that a failure never reads as success.
void Finished(bool committed, PreviewOutcome& result) {
  if (!committed && result.written)
    result.written = Error{ErrorKind::kCannotWrite, "the preview is not whole"};
}

}  // namespace

PreviewOutcome RenderPclPreview(std::string_view pcl, const std::filesystem::path& out,
                                PreviewFormat format, const Paper& paper) {
  PreviewOutcome result;
  if (const Status font = LoadDrawingFont(); !font) {
    result.written = font;
    return result;
  }
  PclReadResult read;
  // The files take their places only when the whole preview is written; a sink that ends
  // without that removes its temporaries and leaves the old files as they were.
  if (format == PreviewFormat::kPdf) {
    PdfSink sink(out, paper, result);
    read = ReadPcl(pcl, sink, paper);
    Finished(sink.Finish() && sink.Commit(), result);
  } else {
    PngSink sink(out, paper, result);
    read = ReadPcl(pcl, sink, paper);
    Finished(sink.Finish() && sink.Commit(), result);
  }
  result.warnings = std::move(read.warnings);
  result.marks_off_paper = read.marks_off_paper;
  if (!result.written) result.pages.clear();
  return result;
}

}  // namespace backlaue
