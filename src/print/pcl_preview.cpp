// Drawing the marks of a PCL stream with cairo, into a PDF document or PNG images.
#include "print/pcl_preview.h"

#include "film/drawing_font.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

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
    UseDrawingFont(cr_);  // loaded before the preview begins
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_font_size(cr_, 1000.0);
    cairo_text_extents_t capital;
    cairo_text_extents(cr_, "H", &capital);
    face_scale_ = capital.height > 100.0 ? kCourierCapHeight * 1000.0 / capital.height : 1.0;
  }

  void Paint(const PclMark& mark, PreviewPage& page) {
    if (mark.kind == PclMark::kRectangle) {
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

// A file that cairo writes through its stream functions. Every write is checked, and so is the
// flush at the end: cairo's own file output does not report a write that fails when the file is
// closed, such as the last buffer on a full disk.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) error_ = std::strerror(errno);
  }
  ~OutputFile() {
    if (file_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<OutputFile*>(closure);
    if (self->file_ && self->error_.empty() && std::fwrite(data, 1, length, self->file_) == length) {
      return CAIRO_STATUS_SUCCESS;
    }
    if (self->error_.empty()) self->error_ = std::strerror(errno);
    return CAIRO_STATUS_WRITE_ERROR;
  }

  // Whether every byte reached the file; the reason is in error() when not.
  bool Close() {
    if (!file_) return false;
    if (error_.empty() && (std::fflush(file_) != 0 || std::ferror(file_))) error_ = std::strerror(errno);
    if (std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
    file_ = nullptr;
    return error_.empty();
  }

 private:
  std::FILE* file_;
  std::string error_;
};

class PdfSink final : public PclPageSink {
 public:
  PdfSink(const std::filesystem::path& out, const Paper& paper, PreviewResult& result,
          std::vector<std::filesystem::path>& opened)
      : result_(result), file_(out), painter_(paper) {
    if (file_.is_open()) opened.push_back(out);
    surface_ = cairo_pdf_surface_create_for_stream(OutputFile::Write, &file_,
                                                   paper.width_dots * kPointsPerDot,
                                                   paper.height_dots * kPointsPerDot);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, kPointsPerDot, kPointsPerDot);
    painter_.Begin(cr_);
    result_.pages.push_back({out, 0, 0});
    if (!file_.is_open() || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) Fail();
  }
  ~PdfSink() override {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }

  void Mark(const PclMark& mark) override {
    if (!failed_) painter_.Paint(mark, result_.pages.back());
  }

  bool EndPage() override {
    if (failed_) return false;
    cairo_show_page(cr_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      Fail();
      return false;
    }
    result_.pages.push_back({result_.pages.back().file, 0, 0});
    return true;
  }

  bool Finish() {
    result_.pages.pop_back();  // the page begun after the last eject holds nothing
    if (failed_) return false;
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || !file_.Close()) {
      Fail();
      return false;
    }
    return true;
  }

 private:
  void Fail() {
    failed_ = true;
    if (!file_.error().empty()) {
      result_.error = file_.error();
      return;
    }
    cairo_status_t status = cr_ ? cairo_status(cr_) : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    result_.error = cairo_status_to_string(status);
  }

  PreviewResult& result_;
  OutputFile file_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  CairoPainter painter_;
  bool failed_ = false;
};

class PngSink final : public PclPageSink {
 public:
  PngSink(const std::filesystem::path& out, const Paper& paper, PreviewResult& result,
          std::vector<std::filesystem::path>& opened)
      : out_(out), paper_(paper), result_(result), opened_(opened), painter_(paper) {
    StartPage();
  }
  ~PngSink() override { Drop(); }

  void Mark(const PclMark& mark) override {
    if (!failed_) painter_.Paint(mark, result_.pages.back());
  }

  bool EndPage() override {
    if (failed_) return false;
    OutputFile file(result_.pages.back().file);
    if (file.is_open()) opened_.push_back(result_.pages.back().file);
    const cairo_status_t status =
        file.is_open() ? cairo_surface_write_to_png_stream(surface_, OutputFile::Write, &file)
                       : CAIRO_STATUS_WRITE_ERROR;
    const bool closed = file.Close();
    if (status != CAIRO_STATUS_SUCCESS || !closed) {
      failed_ = true;
      result_.error = !file.error().empty() ? file.error() : cairo_status_to_string(status);
      return false;
    }
    StartPage();
    return !failed_;
  }

  bool Finish() {
    result_.pages.pop_back();
    return !failed_;
  }

 private:
  void Drop() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  void StartPage() {
    Drop();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, paper_.width_dots, paper_.height_dots);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1.0, 1.0, 1.0);
    cairo_paint(cr_);
    painter_.Begin(cr_);
    result_.pages.push_back({PngPagePath(out_, result_.pages.size() + 1), 0, 0});
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      failed_ = true;
      result_.error = cairo_status_to_string(cairo_status(cr_));
    }
  }

  std::filesystem::path out_;
  const Paper& paper_;
  PreviewResult& result_;
  std::vector<std::filesystem::path>& opened_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  CairoPainter painter_;
  bool failed_ = false;
};

}  // namespace

std::filesystem::path PngPagePath(const std::filesystem::path& out, size_t page) {
  if (page <= 1) return out;
  std::filesystem::path path = out;
  path.replace_filename(out.stem().string() + "-" + std::to_string(page) + out.extension().string());
  return path;
}


PreviewResult RenderPclPreview(std::string_view pcl, const std::filesystem::path& out,
                               PreviewFormat format, const Paper& paper) {
  PreviewResult result;
  if (const FilmStatus font = LoadDrawingFont(); !font) {
    result.error = font.error;
    return result;
  }
  PclReadResult read;
  std::vector<std::filesystem::path> opened;  // the files this preview has written to
  if (format == PreviewFormat::kPdf) {
    PdfSink sink(out, paper, result, opened);
    read = ReadPcl(pcl, sink, paper);
    result.ok = sink.Finish();
  } else {
    PngSink sink(out, paper, result, opened);
    read = ReadPcl(pcl, sink, paper);
    result.ok = sink.Finish();
  }
  result.warnings = std::move(read.warnings);
  result.marks_off_paper = read.marks_off_paper;
  if (!result.ok) {
    // A half-written preview is worse than none: the files this preview has written go, up to
    // the one that failed. Only plain files are removed, never a device or a link, and never a
    // file that could not even be opened.
    for (const std::filesystem::path& file : opened) {
      std::error_code error;
      if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::regular) {
        std::filesystem::remove(file, error);
      }
    }
    result.pages.clear();
  }
  return result;
}
