// The printed pattern report as a PCL byte stream.
#include "print/pattern_report.h"

#include <array>
#include <cmath>

#include "core/pattern_window.h"
#include "crystal/parameter_lines.h"
#include "print/pcl_commands.h"
#include "print/printed_pixels.h"

namespace backlaue {

namespace {

// Builds the one-page report as a string of PCL bytes. PrintReport passes one PrinterStream
// through the steps: symbol set, frame, pattern, header, legend when intensities are on, picture
// and page eject. The steps place their marks by absolute dot positions, so they do not depend on
// where an earlier step left the cursor. The symbol set must come before the text, because the
// degree sign is a PC-8 code, and the eject must come last. Frame, pattern and legend share kCell
// and kPageOrigin; the header and picture positions are fixed numbers that do not follow them.
constexpr int kCell = 6;          // printer dots per screen pixel
constexpr int kPageOrigin = 300;  // dot column and row of the window's upper-left corner
// Ten dots right of the frame's right line at column 1386; a larger cell or window would run into
// the header text.
constexpr int kHeaderColumn = 1396;
constexpr int kTitleColumn = 299;
constexpr int kTitleRow = 200;
constexpr int kTitlePoints = 20;
constexpr int kHeaderPoints = 15;
// Rows 620 to 820 hold six parameter lines at a step of 40; a seventh would fall on the detection
// level's row, 860.
constexpr int kFirstParameterRow = 620;
constexpr int kRowStep = 40;
constexpr int kLegendRow = 1800;
constexpr int kPictureColumn = 1010;
constexpr int kPictureRow = 1548;
constexpr int kPictureLastLine = 201;  // lower picture lines would run into the legend area

// Indexed directly by the system's code, so the order must follow the codes; the blank entry fills
// the place of code 0.
constexpr std::array<std::string_view, 8> kSystemNames{
    "",           "Cubic",     "Tetragonal",   "Orthorhombic",
    "Monoclinic", "Hexagonal", "Rhombohedral", "Triclinic"};
constexpr std::array<std::string_view, 8> kLatticeNames{"",
                                                        "Primitive",
                                                        "Body centered",
                                                        "Face centered",
                                                        "Face {100} centered",
                                                        "Face {010} centered",
                                                        "Face {001} centered",
                                                        "notation for Rhombohedral"};

// A code outside 1 to 7 gives an empty name instead of a read past the table, and its header line
// stays blank.
std::string_view NameOf(const std::array<std::string_view, 8>& names, int code) {
  return code >= 1 && code <= 7 ? names[static_cast<size_t>(code)] : std::string_view();
}

void HeaderItemAt(PrinterStream& out, int row) { MoveCursor(out, kHeaderColumn, row); }

// The lines lie just outside the cells, which cover columns 300 to 1385 and rows 300 to 1745: top
// and left at 299, right at 1386, bottom at 1746.
void Frame(PrinterStream& out) {
  const int width = kCell * kWindowWidth;    // 1086
  const int height = kCell * kWindowHeight;  // 1446
  DotRectangle(out, kPageOrigin - 1, kPageOrigin - 1, width, 1);
  DotRectangle(out, kPageOrigin - 1, kPageOrigin - 1, 1, height);
  DotRectangle(out, width + kPageOrigin, kPageOrigin - 1, 1, height + 1);
  DotRectangle(out, kPageOrigin - 1, height + kPageOrigin, width + 1, 1);
}

void Pattern(PrinterStream& out, const ReportInputs& in) {
  for (const PrintedPixel& pixel : PrintedPixels(in.work, in.levels, in.intensity_mode)) {
    const int inset = SpotInset(pixel.percent, in.levels, in.intensity_mode);
    // Half the inset moves the square towards the middle of its cell. An inset of 3 gives a shift
    // of 1 and a square of 3 dots, with 1 dot free at the left and top and 2 at the right and
    // bottom.
    const int shift = inset / 2;
    DotRectangle(out, (pixel.x - kWindowLeft) * kCell + kPageOrigin + shift,
                 (pixel.y - kWindowTop) * kCell + kPageOrigin + shift, kCell - inset,
                 kCell - inset);
  }
}

void Header(PrinterStream& out, const ReportInputs& in) {
  const bool simulation = in.kind_of_work == KindOfWork::kSimulation;
  const bool with_intensities = in.intensity_mode == IntensityMode::kWithIntensities;

  MoveCursor(out, kTitleColumn, kTitleRow);
  FontHeight(out, kTitlePoints);
  out.String(in.title);
  out.NewLine();
  // The height stays in force for the header lines that follow, so the title's larger size must be
  // set before it and replaced here.
  FontHeight(out, kHeaderPoints);

  HeaderItemAt(out, 340);
  out.String(NameOf(kSystemNames, CodeOf(in.crystal.system)));
  out.NewLine();
  HeaderItemAt(out, 380);
  out.String(NameOf(kLatticeNames, CodeOf(in.crystal.lattice)));
  out.NewLine();

  if (simulation) {
    const int h = in.simulation.plane[0], k = in.simulation.plane[1], l = in.simulation.plane[2];
    HeaderItemAt(out, 420);
    out.Number(static_cast<float>(h));
    out.String(" ");
    out.Number(static_cast<float>(k));
    out.String(" ");
    // Hexagonal planes are shown with four indices, the third being -(h + k): the plane 1 1 0
    // prints as 1 1 -2 0.
    if (in.crystal.system == CrystalSystem::kHexagonal) {
      out.Number(static_cast<float>(-h - k));
      out.String(" ");
    }
    out.Number(static_cast<float>(l));
  }

  HeaderItemAt(out, 460);
  out.String("Distance");
  out.Number(in.crystal.distance);
  out.String("cm");
  out.NewLine();

  if (simulation) {
    static constexpr std::array<std::string_view, 3> kRotationLabels{
        "Rotation alpha ", "Rotation beta ", "Rotation gamma "};
    // The three angles take rows 500, 540 and 580, which ends just before kFirstParameterRow.
    for (size_t i = 0; i < kRotationLabels.size(); ++i) {
      HeaderItemAt(out, 500 + kRowStep * static_cast<int>(i));
      out.String(kRotationLabels[i]);
      out.Number(in.simulation.rotations[i]);
      out.Char(kDegreeSign);
      out.NewLine();
    }
  }

  int row = kFirstParameterRow;
  for (const ParameterLine& line : ParameterLines(in.crystal, ParameterForm::kReport)) {
    HeaderItemAt(out, row);
    out.String(line.label);
    out.Number(line.value);
    if (line.angle) out.Char(kDegreeSign);
    out.NewLine();
    row += kRowStep;
  }

  // In a simulation the rotations occupy rows 500 to 580, so the index limit goes below the level
  // rows at 860 and 900; otherwise rows 500 and 540 are free for the two limits.
  if (simulation) {
    HeaderItemAt(out, 940);
    out.String("Max. sim. index=");
    out.Number(static_cast<float>(in.simulation.max_index));
  } else {
    HeaderItemAt(out, 500);
    out.String("Max. sim. index=");
    out.Number(static_cast<float>(in.simulation.max_index));
    HeaderItemAt(out, 540);
    out.String("Max. test index=");
    out.Number(static_cast<float>(in.search.max_test_index));
  }

  if (with_intensities) {
    HeaderItemAt(out, 860);
    out.String("Detec. Level=");
    out.Number(in.levels.detection);
    out.String("%");
    out.NewLine();
    HeaderItemAt(out, 900);
    out.String("Satur. Level=");
    out.Number(in.levels.saturation);
    out.String("%");
    out.NewLine();
  }
}

// Six squares of 6, 5, 4, 3, 2 and 1 dots, 13 dots apart.
void Legend(PrinterStream& out) {
  for (int inset = 0; inset <= 5; ++inset) {
    // The column advances by 12 + 1 dots per square, and adding the inset to the row puts the
    // lower edges on one line. Inset 2 gives a 4-dot square at column 326, row 1802, ending at row
    // 1805 like the others.
    DotRectangle(out, inset + kCell * inset * 2 + kPageOrigin, inset + kLegendRow, kCell - inset,
                 kCell - inset);
  }
}

void Picture(PrinterStream& out, const std::vector<double>& values) {
  for (const double v : values) {
    // A value that is not a whole pixel number of reasonable size is no pixel of the picture.
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 2.0e9) continue;
    // The cast is defined because the value is now known to be finite, whole and at most 2.0e9 in
    // size.
    const long long value = static_cast<long long>(v);
    // Rounding down keeps b within 0 to 999 for negative values too: -1900 gives a = -2 and b =
    // 100, so the dot goes to column 1008, row 1648. Plain division would give a = -1 and a
    // negative b.
    const long long a = value >= 0 ? value / 1000 : -((-value + 999) / 1000);  // floor
    const long long b = value - 1000 * a;
    if (b > kPictureLastLine) continue;
    DotRectangle(out, static_cast<int>(kPictureColumn + a), static_cast<int>(kPictureRow + b), 1,
                 1);
  }
}

}  // namespace

// With detection 10 and saturation 60 the step is 10; a spot of 35 percent falls in band 2, so its
// inset is 6 - 3 = 3 and its square has 3 dots.
int SpotInset(float percent, const PatternLevels& levels, IntensityMode intensity_mode) {
  if (intensity_mode != IntensityMode::kWithIntensities) return 0;
  const float step = (levels.saturation - levels.detection) / 5.0f;
  // The negated comparison also catches a step that is not a number, which would otherwise reach
  // the conversion to int below.
  if (!(step > 0.0f)) return 0;
  const float band = std::floor((percent - levels.detection) / step);
  // band >= 5 fills the cell; bands 0 to 4 leave 5 to 1 dots of inset. Below 0 cannot happen for
  // a printed pixel (it is above the detection level); it is kept at the weakest square.
  if (!(band < 5.0f)) return 0;
  const int g = band < 0.0f ? 0 : static_cast<int>(band);
  return kCell - (g + 1);
}

std::string PrintReport(const ReportInputs& inputs) {
  PrinterStream out;
  SelectPc8SymbolSet(out);
  Frame(out);
  Pattern(out, inputs);
  Header(out, inputs);
  // Without intensities SpotInset returns 0 and the spots have one size, so there is no scale of
  // sizes to show.
  if (inputs.intensity_mode == IntensityMode::kWithIntensities) Legend(out);
  Picture(out, inputs.picture);
  EjectPage(out);
  return out.bytes();
}

}  // namespace backlaue
