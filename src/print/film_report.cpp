// The one-page PDF report of a film: the image with the overlay, the crystal, the calibration,
// the orientation matrix, the refined values with their uncertainties, the setting angles and
// how unique the orientation is.
#include "print/film_report.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/parameter_lines.h"
#include "film/overlay_marks.h"
#include "image/cairo_output.h"
#include "image/drawing_font.h"

namespace backlaue {

namespace {

constexpr double kPageWidth = 595.276;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 40.0;
constexpr double kImageSide = 360.0;  // the longer side of the film on the page
constexpr double kLine = 11.5;        // the advance of a text line
constexpr double kFontSize = 8.5;
constexpr double kPngScale = 150.0 / 72.0;  // a PNG page at 150 dots per inch

constexpr std::array<const char*, 8> kSystems{
    "",           "cubic",     "tetragonal",   "orthorhombic",
    "monoclinic", "hexagonal", "rhombohedral", "triclinic"};
constexpr std::array<const char*, 8> kLattices{
    "",          "primitive", "body centred", "face centred",
    "A centred", "B centred", "C centred",    "rhombohedral on hexagonal axes"};

std::vector<std::string> CrystalLines(const CrystalDefinition& crystal) {
  const auto name = [](const std::array<const char*, 8>& names, int code) {
    return code >= 1 && code <= 7 ? names[static_cast<size_t>(code)] : "?";
  };
  std::vector<std::string> lines{std::string(name(kSystems, CodeOf(crystal.system))) + ", " +
                                 name(kLattices, CodeOf(crystal.lattice))};
  for (const ParameterLine& line : ParameterLines(crystal, ParameterForm::kReport)) {
    lines.push_back(std::string(line.label) + NumberForm(line.value) +
                    (line.angle ? "\u00b0" : "\u00c5"));
  }
  lines.push_back("distance" + NumberForm(crystal.distance) + "cm");
  return lines;
}

class Page {
 public:
  explicit Page(cairo_t* cr) : cr_(cr) {}
  void Heading(const std::string& text, double x, double& y) {
    // Headings in the text colour of the film's overlay, since the face has one weight.
    cairo_set_source_rgb(cr_, 0.6, 0.3, 0.0);
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, text.c_str());
    y += kLine;
  }
  void Text(const std::string& text, double x, double& y) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, text.c_str());
    y += kLine;
  }

 private:
  cairo_t* cr_;
};

bool IsPng(const std::filesystem::path& out) {
  std::string extension = out.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".png";
}

// Draws the page into `file`, as a PNG or a PDF; empty when it was drawn, else what went wrong.
std::string DrawReport(const FilmReport& report, bool png, AtomicFile& file) {
  const FilmImage& image = report.picture.image;
  const CairoSurface surface_owner =
      CairoPageSurface(png, static_cast<int>(kPageWidth * kPngScale),
                       static_cast<int>(kPageHeight * kPngScale), kPageWidth, kPageHeight, file);
  cairo_surface_t* surface = surface_owner.get();
  if (const cairo_status_t made = cairo_surface_status(surface); made != CAIRO_STATUS_SUCCESS) {
    return CairoOutputProblem(file, made);
  }
  CairoContext context(cairo_create(surface));
  cairo_t* cr = context.get();
  if (png) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, kPngScale, kPngScale);
  }
  (void)UseDrawingFont(cr);  // loaded before any page is drawn
  cairo_set_font_size(cr, kFontSize);
  Page page(cr);

  double y = kMargin + 10.0;
  cairo_set_font_size(cr, 13.0);
  page.Text(ReportTitle(report.picture.calibration.placement, report.image_name), kMargin, y);
  cairo_set_font_size(cr, kFontSize);
  y += 4.0;

  // The film with its marks.
  const double scale = kImageSide / std::max(image.width, image.height);
  cairo_save(cr);
  cairo_translate(cr, kMargin, y);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0.5, 0.5);
  const Status drawn = DrawOverlayPicture(cr, report.picture, kOverlayPagePoint / scale);
  cairo_restore(cr);
  const double text_x = kMargin + kImageSide + 16.0;
  double right_y = y + 8.0;
  y += image.height * scale + 18.0;

  // Beside the film: the crystal and the calibration.
  page.Heading("Crystal", text_x, right_y);
  for (const std::string& line : CrystalLines(report.crystal)) page.Text(line, text_x, right_y);
  right_y += 6.0;
  page.Heading("Calibration", text_x, right_y);
  for (const std::string& line : ReportCalibrationLines(report.picture.calibration))
    page.Text(line, text_x, right_y);
  page.Text(std::to_string(report.picture.found.size()) + " spots, " +
                std::to_string(report.picture.simulated.size()) + " simulated",
            text_x, right_y);

  // Beside the film, at the foot of its column: the projection of the poles seen from the source.
  Status projected;
  if (!report.poles.empty()) {
    const double side = kPageWidth - kMargin - text_x;
    const double film_bottom = y - 18.0;
    const double top = std::max(right_y + 6.0 + kLine, film_bottom - side);
    double heading_y = top - 4.0;
    page.Heading("Stereographic projection", text_x, heading_y);
    StereogramPicture stereogram;
    stereogram.poles = report.poles;
    stereogram.measured = report.measured;
    stereogram.label_size = 5.0;  // points: small enough for the poles of index 3 to stand apart
    projected = DrawStereogram(cr, stereogram, {text_x, top, side});
    cairo_set_font_size(cr, kFontSize);
    y = std::max(y, top + side + 14.0);
  }

  // Below: the orientation, the refined values, the setting angles and the uniqueness.
  if (report.u) {
    page.Heading("Orientation matrix U (crystal Cartesian to laboratory)", kMargin, y);
    for (const auto& row : *report.u) {
      page.Text(FixedText(row[0], 6) + "  " + FixedText(row[1], 6) + "  " + FixedText(row[2], 6),
                kMargin + 10.0, y);
    }
    y += 4.0;
  }
  if (!report.uniqueness.empty()) {
    page.Heading("Uniqueness", kMargin, y);
    page.Text(ReportUniquenessText(report.uniqueness), kMargin + 10.0, y);
    y += 4.0;
  }
  if (!report.grains.empty()) {
    // The lines of standard error are long: each is broken at blanks to the width of the page,
    // its further lines set in.
    page.Heading("Grains", kMargin, y);
    cairo_text_extents_t digit;
    cairo_text_extents(cr, "0", &digit);
    const double x = kMargin + 10.0, indent = 12.0;
    const size_t columns = static_cast<size_t>(
        std::max(20.0, (kPageWidth - kMargin - x - indent) / std::max(1.0, digit.x_advance)));
    for (const std::string& line : report.grains) {
      const std::vector<std::string> pieces = ReportWrappedLines(line, columns);
      for (size_t i = 0; i < pieces.size(); ++i) page.Text(pieces[i], i ? x + indent : x, y);
    }
    y += 4.0;
  }
  if (!report.refined.empty()) {
    page.Heading("Refined values", kMargin, y);
    for (const ReportValue& v : report.refined) {
      std::string line = v.name;
      line.resize(std::max<size_t>(line.size(), 16), ' ');
      line += FixedText(v.value, 5);
      if (!v.determined) {
        line += "  (not determined by these spots)";
      } else if (v.has_sigma) {
        line += " +- " + FixedText(v.sigma, 5);
      }
      page.Text(line, kMargin + 10.0, y);
    }
    y += 4.0;
  }
  if (!report.setting_angles.empty()) {
    page.Heading("Setting angles", kMargin, y);
    for (const std::string& line : report.setting_angles) page.Text(line, kMargin + 10.0, y);
  }

  const cairo_status_t status = FinishCairoPage(context, surface, png, drawn && projected, file);
  return status == CAIRO_STATUS_SUCCESS ? std::string() : CairoOutputProblem(file, status);
}

}  // namespace

std::string ReportTitle(DetectorPlacement placement, std::string_view image_name) {
  switch (placement) {
    case DetectorPlacement::kTransmission:
      return "Transmission Laue film " + std::string(image_name);
    case DetectorPlacement::kTop:
      return "Laue frame, detector above the crystal: " + std::string(image_name);
    case DetectorPlacement::kBack:
      break;
  }
  return "Back-reflection Laue film " + std::string(image_name);
}

std::vector<std::string> ReportCalibrationLines(const FilmCalibration& c) {
  const bool top = c.placement == DetectorPlacement::kTop;
  const std::string at = FixedText(c.centre_col, 2) + ", " + FixedText(c.centre_row, 2) + " px";
  std::vector<std::string> lines{"pixel " + FixedText(c.pixel_size_mm, 4) + " mm",
                                 (top ? "foot " : "centre ") + at,
                                 std::string("flip ") + DetectorFlipName(c.flip)};
  // A top detector lies beside the beam: it has no hole and no beam stop.
  if (c.placement == DetectorPlacement::kBack)
    lines.push_back("hole " + FixedText(c.mask_radius_px, 1) + " px");
  if (c.placement == DetectorPlacement::kTransmission) {
    lines.push_back("beam stop " + FixedText(c.mask_radius_px, 1) + " px");
  }
  if (c.distance_mm > 0.0) lines.push_back("distance " + FixedText(c.distance_mm, 3) + " mm");
  if (c.tilt_x_deg != 0.0 || c.tilt_y_deg != 0.0) {
    lines.push_back("tilts " + FixedText(c.tilt_x_deg, 3) + ", " + FixedText(c.tilt_y_deg, 3) +
                    "\u00b0");
  }
  if (c.turn_deg != 0.0) lines.push_back("turn " + FixedText(c.turn_deg, 3) + "\u00b0");
  return lines;
}

std::vector<std::string> ReportWrappedLines(std::string_view line, size_t columns) {
  columns = std::max<size_t>(columns, 1);
  std::vector<std::string> pieces;
  size_t from = line.find_first_not_of(' ');
  while (from != std::string_view::npos) {
    size_t to = line.size();
    if (to - from > columns) {
      const size_t blank = line.rfind(' ', from + columns);
      to = blank != std::string_view::npos && blank > from ? blank : from + columns;
    }
    std::string_view piece = line.substr(from, to - from);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    pieces.emplace_back(piece);
    from = line.find_first_not_of(' ', to);
  }
  return pieces;
}

std::string ReportUniquenessText(std::string_view note) {
  constexpr std::string_view kHeadingWord = "Uniqueness: ";
  if (note.substr(0, kHeadingWord.size()) == kHeadingWord) note.remove_prefix(kHeadingWord.size());
  std::string text(note);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

Status WriteFilmReports(const FilmReport& report, const std::vector<std::filesystem::path>& outs) {
  const FilmImage& image = report.picture.image;
  for (const std::filesystem::path& out : outs) {
    if (image.width <= 0 || image.height <= 0)
      return Error{ErrorKind::kBadInput, QuotedText(out.string()) + ": the image is empty"};
    std::string extension = out.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension != ".pdf" && extension != ".png")
      return Error{ErrorKind::kBadInput,
                   QuotedText(out.string()) + ": the report is written as .pdf or .png"};
  }
  if (Status font = LoadDrawingFont(); !font) return font;
  // Every file is drawn and flushed to its temporary before any takes its place, so that a
  // failure leaves all the old files as they were and the files of a report always match.
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (const std::filesystem::path& out : outs) {
    files.push_back(std::make_unique<AtomicFile>(out));
    AtomicFile& file = *files.back();
    if (!file.ok())
      return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
    if (const std::string problem = DrawReport(report, IsPng(out), file); !problem.empty()) {
      return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + problem};
    }
    if (!file.Finish())
      return Error{ErrorKind::kCannotWrite, QuotedText(out.string()) + " " + file.problem()};
  }
  for (const auto& file : files) {
    if (!file->Commit())
      return Error{ErrorKind::kCannotWrite,
                   QuotedText(file->target().string()) + " " + file->problem()};
  }
  return {};
}

Status WriteFilmReport(const FilmReport& report, const std::filesystem::path& out) {
  return WriteFilmReports(report, {out});
}

}  // namespace backlaue
