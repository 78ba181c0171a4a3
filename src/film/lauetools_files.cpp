// LaueTools' files: its detector calibration (.det) and its peak lists (.dat and .cor), read and
// turned into this program's detector and pixels with the peer's own conventions.
#include "film/lauetools_files.h"

#include <array>
#include <cmath>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

namespace {

// The peer numbers its pixels from 1 (the centre of the first pixel), this program from 0.
constexpr double kPeerPixelOrigin = 1.0;
// Bounds peak coordinates, the centre and the image sizes alike. It is small enough that a size
// within it converts to int without overflow.
constexpr double kMaxPeerPixel = 1.0e6;

// The order of the values on the first line of a .det. ParseLaueToolsDet reads them by position
// and takes the names from here for its error texts.
constexpr std::array<const char*, 8> kDetFields = {"dd",   "xcen",      "ycen", "xbet",
                                                   "xgam", "pixelsize", "dim1", "dim2"};

// Shows a piece of a bad line without flooding the message (or the terminal with control bytes).
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, 40)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > 40) shown += "...";
  return QuotedText(shown);
}

// The lines of a text one by one, without their line ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  // Cuts the next line off the front of the rest and returns false once nothing is left. A final
  // line end adds no empty last line: "a\nb\n" gives "a" and "b". The line is a view into the text
  // given to the constructor, which must outlive it.
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    ++number_;
    const size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    // The last line may lack a line end; then the whole rest is consumed, since end + 1 would wrap
    // round to 0 and the loop would not end.
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  // The number of the line that Next gave last, counted from 1, blank and comment lines included,
  // so it matches what an editor shows.
  size_t Number() const { return number_; }

 private:
  std::string_view rest_;
  size_t number_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The items of a line between blanks (or commas too), no more than max_items + 1 of them so that
// the caller can tell that there were too many.
std::vector<std::string_view> Items(std::string_view line, size_t max_items, bool commas) {
  std::vector<std::string_view> items;
  size_t i = 0;
  const auto separator = [&](char c) { return IsBlank(c) || (commas && c == ','); };
  // Runs of separators count as one, so "1,,2" gives two items and not an empty one between them.
  // The test lets one item past max_items in and then stops, however long the line is.
  while (i < line.size() && items.size() <= max_items) {
    while (i < line.size() && separator(line[i])) ++i;
    // Only separators were left at the end of the line, so there is no further item.
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    items.push_back(line.substr(start, i - start));
  }
  return items;
}

// A comment line "# key : value": its key and value, trimmed; nullopt for any other line.
struct KeyValue {
  std::string_view key, value;
};
// Splits at the first colon, so the value may hold more of them. "# kf_direction : Z>0" gives the
// key "kf_direction" and the value "Z>0"; both are views into the line.
std::optional<KeyValue> CommentKeyValue(std::string_view line) {
  line = TrimText(line);
  if (line.empty() || line.front() != '#') return std::nullopt;
  line.remove_prefix(1);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return KeyValue{TrimText(line.substr(0, colon)), TrimText(line.substr(colon + 1))};
}

std::string RangeText(std::string_view what, double value, std::string_view rule) {
  return std::string(what) + " is " + ShortestText(value) + "; it must be " + std::string(rule);
}

bool Within(double value, double low, double high) {
  // Both ends are allowed. NaN and infinities fail, so callers need no check of their own for
  // them.
  return std::isfinite(value) && value >= low && value <= high;
}

// A whole number of pixels from 0 to kMaxPeerPixel.
std::optional<int> ImageSize(double value) {
  // The range is tested before the cast, which would be undefined for a value that int cannot
  // hold. 2048 passes; 2048.5 and -1 do not.
  if (!Within(value, 0.0, kMaxPeerPixel) || value != std::floor(value)) return std::nullopt;
  return static_cast<int>(value);
}

// A whitespace table of numbers: its header's names and its rows, with their line numbers, and
// the comment lines of the file.
struct PeerTable {
  // These names and the comments below are views into the parsed text, so the table must not
  // outlive it.
  std::vector<std::string_view> names;
  std::vector<std::vector<double>> rows;
  // Parallel to rows: row_lines[r] is the line rows[r] came from, for errors found after the table
  // is read.
  std::vector<size_t> row_lines;
  std::vector<std::string_view> comments;
};

// The first line that is neither blank nor a comment is the header; every later such line must be
// a peak with one finite number for each column. Comments are collected wherever they stand,
// because a .cor gives its calibration in them. The kind is only shown in the error for a missing
// header.
Result<PeerTable> ReadPeerTable(std::string_view text, const std::string& file,
                                std::string_view kind) {
  // The parsers can be called with text that did not come through ReadBoundedFile, so the size is
  // checked here as well.
  if (text.size() > kMaxLaueToolsPeakFileBytes)
    return Error{ErrorKind::kCannotRead, file + " is too large for a peak list"};
  PeerTable table;
  Lines lines(text);
  std::string_view line;
  bool have_header = false;
  while (lines.Next(line)) {
    const std::string_view trimmed = TrimText(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '#') {
      table.comments.push_back(trimmed);
      continue;
    }
    const std::string where = file + " line " + std::to_string(lines.Number()) + ": ";
    // Blanks alone separate here; a comma stays part of its item.
    const auto items = Items(trimmed, kMaxLaueToolsColumns, false);
    if (!have_header) {
      if (items.size() > kMaxLaueToolsColumns) {
        return Error{ErrorKind::kDamaged, where + "the header names more than " +
                                              std::to_string(kMaxLaueToolsColumns) + " columns"};
      }
      table.names = items;
      have_header = true;
      continue;
    }
    // The header has at most kMaxLaueToolsColumns names and Items returns up to one item more than
    // that, so a row that is too long is noticed even when the header is at the limit.
    if (items.size() != table.names.size()) {
      return Error{ErrorKind::kDamaged, where +
                                            (items.size() > table.names.size() ? "more" : "fewer") +
                                            " values than the header's " +
                                            std::to_string(table.names.size()) + " columns"};
    }
    // Tested before the row is added, so a file with exactly kMaxLaueToolsPeaks peaks is accepted
    // and the next row is refused.
    if (table.rows.size() == kMaxLaueToolsPeaks)
      return Error{ErrorKind::kDamaged,
                   file + " holds more than " + std::to_string(kMaxLaueToolsPeaks) + " peaks"};
    std::vector<double> row;
    row.reserve(items.size());
    for (size_t c = 0; c < items.size(); ++c) {
      const auto number = ParseFiniteNumber(items[c]);
      if (!number) {
        return Error{ErrorKind::kDamaged, where + std::string(table.names[c]) + " is " +
                                              Shown(items[c]) + ", not a finite number"};
      }
      row.push_back(*number);
    }
    table.rows.push_back(std::move(row));
    table.row_lines.push_back(lines.Number());
  }
  if (!have_header)
    return Error{ErrorKind::kDamaged,
                 file + " has no header line of column names (" + std::string(kind) + ")"};
  if (table.rows.empty()) return Error{ErrorKind::kDamaged, file + " holds no peaks"};
  return {std::move(table)};
}

// Names must match exactly, capitals included; of two columns with the same name the first is
// taken.
std::optional<size_t> ColumnOf(const PeerTable& table, std::string_view name) {
  for (size_t c = 0; c < table.names.size(); ++c) {
    if (table.names[c] == name) return c;
  }
  return std::nullopt;
}

// The pixel of row r from the columns x and y, checked.
Result<PixelPosition> PeakPixel(const PeerTable& table, size_t r, size_t x, size_t y,
                                const std::string& file) {
  // The limit applies to the numbers as the file gives them, before the shift to this program's
  // origin, so that the error can quote what stands in the file.
  for (const size_t c : {x, y}) {
    if (std::fabs(table.rows[r][c]) > kMaxPeerPixel) {
      return Error{ErrorKind::kDamaged, file + " line " + std::to_string(table.row_lines[r]) +
                                            ": " + std::string(table.names[c]) + " " +
                                            ShortestText(table.rows[r][c]) +
                                            " lies beyond 1000000 pixels"};
    }
  }
  return Result<PixelPosition>::Ok(PixelOfLaueTools(table.rows[r][x], table.rows[r][y]));
}

// The calibration of a .cor's comments, if they give any of it.
Result<std::optional<LaueToolsCalibration>> CommentCalibration(
    const std::vector<std::string_view>& comments, const std::string& file) {
  // The order of five below, which the assignments to the calibration at the end rely on.
  constexpr std::array<const char*, 5> kFive = {"dd", "xcen", "ycen", "xbet", "xgam"};
  std::array<std::optional<double>, 5> five{};
  std::optional<double> pixel;
  std::optional<std::array<int, 2>> framedim;
  std::optional<std::string> kf_direction;
  // Set by a distance, centre, angle or pixel size entry. kf_direction and framedim alone do not
  // count as a calibration.
  bool any = false;
  for (const std::string_view comment : comments) {
    const auto entry = CommentKeyValue(comment);
    if (!entry) continue;
    if (entry->key == "kf_direction") {
      kf_direction = std::string(entry->value);
      continue;
    }
    if (entry->key == "framedim") {
      // The brackets may be left out: "2048, 2048" and "(2048, 2048)" give the same size.
      std::string_view inside = entry->value;
      // The brackets only when they close: "(2048, 2048" is no size, not (2048, 204).
      if (!inside.empty() && (inside.front() == '(' || inside.front() == '[')) {
        const char close = inside.front() == '(' ? ')' : ']';
        // Unclosed brackets leave an empty text, which yields no items and so ends in the error
        // below.
        inside = inside.size() >= 2 && inside.back() == close ? inside.substr(1, inside.size() - 2)
                                                              : std::string_view();
      }
      // Asking for two lets a third item show up; with any count but two, the first pass of the
      // loop already finds no size and fails. A framedim that cannot be read is an error even when
      // the comments give no calibration.
      const auto items = Items(inside, 2, true);
      std::array<int, 2> dims{};
      for (size_t i = 0; i < 2; ++i) {
        const auto value =
            i < items.size() && items.size() == 2 ? ParseFiniteNumber(items[i]) : std::nullopt;
        const auto size = value ? ImageSize(*value) : std::nullopt;
        if (!size) {
          return Error{ErrorKind::kDamaged,
                       file + ": framedim is " + Shown(entry->value) +
                           ", not two whole numbers of pixels as (2048, 2048)"};
        }
        dims[i] = *size;
      }
      framedim = dims;
      continue;
    }
    int which = -1;
    for (int k = 0; k < 5; ++k) {
      if (entry->key == kFive[k]) which = k;
    }
    const bool is_pixel =
        entry->key == "pixelsize" || entry->key == "xpixelsize" || entry->key == "ypixelsize";
    // Other "key : value" comments are skipped without an error.
    if (which < 0 && !is_pixel) continue;
    any = true;
    const auto number = ParseFiniteNumber(entry->value);
    if (!number) {
      return Error{ErrorKind::kDamaged, file + ": " + std::string(entry->key) + " is " +
                                            Shown(entry->value) + ", not a finite number"};
    }
    // A geometry key given twice keeps its last value. The three pixel size keys share one value
    // and must agree to a relative 1e-12, which allows for rounding in the text: 0.08 and
    // 0.0800000000000000001 pass, 0.08 and 0.081 do not.
    if (which >= 0) {
      five[which] = *number;
    } else if (pixel && std::fabs(*pixel - *number) > 1e-12 * std::fabs(*pixel)) {
      return Error{ErrorKind::kDamaged, file + ": the pixel sizes " + ShortestText(*pixel) +
                                            " and " + ShortestText(*number) +
                                            " differ; only square pixels are read"};
    } else {
      pixel = *number;
    }
  }
  // No calibration at all is a success without a value; from here on, a partly given one is an
  // error.
  if (!any) return {std::nullopt};
  for (int k = 0; k < 5; ++k) {
    if (!five[k])
      return Error{ErrorKind::kDamaged,
                   file + ": the calibration after the peaks gives no " + kFive[k]};
  }
  if (!pixel)
    return Error{ErrorKind::kDamaged,
                 file + ": the calibration after the peaks gives no pixelsize"};
  LaueToolsCalibration calibration;
  calibration.dd_mm = *five[0];
  calibration.xcen = *five[1];
  calibration.ycen = *five[2];
  calibration.xbet_deg = *five[3];
  calibration.xgam_deg = *five[4];
  calibration.pixel_size_mm = *pixel;
  // framedim has the order of the .det, dim1 before dim2. Without it the sizes stay at the
  // struct's defaults, as kf_direction does when no comment names it.
  if (framedim) {
    calibration.dim1 = (*framedim)[0];
    calibration.dim2 = (*framedim)[1];
  }
  if (kf_direction) calibration.kf_direction = *kf_direction;
  if (const std::string error = LaueToolsCalibrationError(calibration); !error.empty())
    return Error{ErrorKind::kDamaged, file + ": " + error};
  return {calibration};
}

}  // namespace

// Gives the first problem found, or an empty text when there is none. The .det and .cor parsers,
// the .det writer and LaueToolsOfDetector all use it, so what is written keeps to the limits that
// reading applies.
std::string LaueToolsCalibrationError(const LaueToolsCalibration& c) {
  // Tested first, since the other numbers are read on the assumption of this geometry.
  if (c.kf_direction != "Z>0") {
    return "the geometry kf_direction is " + Shown(c.kf_direction) +
           "; only the detector above the crystal (Z>0) is read";
  }
  if (!Within(c.dd_mm, kMinDetectorDistanceMm, kMaxDetectorDistanceMm))
    return RangeText("the distance dd", c.dd_mm,
                     "above 0 (0.01 mm at the least) and at most 10000 mm");
  if (!Within(c.xcen, -kMaxPeerPixel, kMaxPeerPixel))
    return RangeText("xcen", c.xcen, "within 1000000 pixels");
  if (!Within(c.ycen, -kMaxPeerPixel, kMaxPeerPixel))
    return RangeText("ycen", c.ycen, "within 1000000 pixels");
  if (!Within(c.xbet_deg, -kMaxDetectorTiltDeg, kMaxDetectorTiltDeg))
    return RangeText("the angle xbet", c.xbet_deg, "within 45 degrees");
  if (!Within(c.xgam_deg, -180.0, 180.0))
    return RangeText("the angle xgam", c.xgam_deg, "within 180 degrees");
  if (!Within(c.pixel_size_mm, kMinDetectorPixelMm, kMaxDetectorPixelMm))
    return RangeText("the pixel size", c.pixel_size_mm,
                     "above 0 (0.0001 mm at the least) and at most 100 mm");
  // A size of 0 passes here, although LaueToolsOfDetector refuses a detector without a size.
  if (!Within(c.dim1, 0.0, kMaxPeerPixel) || !Within(c.dim2, 0.0, kMaxPeerPixel))
    return "the image size dim1, dim2 must be from 0 to 1000000 pixels";
  return {};
}

// Moves the origin from 1 to 0: the peer's (1, 1) becomes (0, 0), and 1024.5 becomes 1023.5.
// LaueToolsOfDetector adds the same offset back.
PixelPosition PixelOfLaueTools(double x, double y) {
  return {x - kPeerPixelOrigin, y - kPeerPixelOrigin};
}

// Converts without checking, so the calibration should have passed LaueToolsCalibrationError. Any
// change of sign, order or origin here needs its opposite in LaueToolsOfDetector, or a detector
// written and read again comes back different.
DetectorParameters DetectorOfLaueTools(const LaueToolsCalibration& c) {
  DetectorParameters d;
  d.placement = DetectorPlacement::kTop;
  d.distance_mm = c.dd_mm;
  const PixelPosition foot = PixelOfLaueTools(c.xcen, c.ycen);
  d.normal_col = foot.col;
  d.normal_row = foot.row;
  // The peer's xbet turns the opposite way to this program's tilt about x, hence the sign. It has
  // no second tilt, so tilt_y_deg is 0.
  d.tilt_x_deg = -c.xbet_deg;
  d.tilt_y_deg = 0.0;
  d.turn_deg = c.xgam_deg;
  d.pixel_x_mm = c.pixel_size_mm;
  d.pixel_y_mm = c.pixel_size_mm;
  d.flip = DetectorFlip::kNone;
  // dim1 counts rows and dim2 columns: dim1 = 2000 and dim2 = 1000 make an image 1000 pixels wide
  // and 2000 tall.
  d.width_px = c.dim2;
  d.height_px = c.dim1;
  return d;
}

// The inverse of DetectorOfLaueTools. A .det has no place for a second tilt, a flip, oblong pixels
// or another placement, so a detector with any of these is refused instead of losing it.
Result<LaueToolsCalibration> LaueToolsOfDetector(const DetectorParameters& d) {
  const std::string cannot = "the detector cannot be written as a LaueTools .det: ";
  if (const std::string error = DetectorError(d); !error.empty())
    return Error{ErrorKind::kUnsupported, cannot + error};
  if (d.placement != DetectorPlacement::kTop)
    return Error{ErrorKind::kUnsupported, cannot + "it is not above the crystal"};
  // Compared exactly: even a tiny tilt would be lost in the file.
  if (d.tilt_y_deg != 0.0)
    return Error{ErrorKind::kUnsupported,
                 cannot + "the peer's detector has no tilt about its y axis"};
  if (d.flip != DetectorFlip::kNone)
    return Error{ErrorKind::kUnsupported, cannot + "the peer's detector is not flipped"};
  if (d.pixel_x_mm != d.pixel_y_mm)
    return Error{ErrorKind::kUnsupported, cannot + "its pixels are not square"};
  if (d.width_px <= 0 || d.height_px <= 0)
    return Error{ErrorKind::kUnsupported, cannot + "the image size is not known"};
  LaueToolsCalibration c;
  c.dd_mm = d.distance_mm;
  c.xcen = d.normal_col + kPeerPixelOrigin;
  c.ycen = d.normal_row + kPeerPixelOrigin;
  c.xbet_deg = -d.tilt_x_deg;
  c.xgam_deg = d.turn_deg;
  c.pixel_size_mm = d.pixel_x_mm;
  c.dim1 = d.height_px;
  c.dim2 = d.width_px;
  // A detector that passed DetectorError can still lie outside the .det limits, so the result is
  // checked once more before it is returned.
  if (const std::string error = LaueToolsCalibrationError(c); !error.empty())
    return Error{ErrorKind::kUnsupported, cannot + error};
  return {c};
}

Result<LaueToolsCalibration> ParseLaueToolsDet(std::string_view text, std::string_view name) {
  const std::string file = QuotedText(name);
  if (text.size() > kMaxLaueToolsDetBytes)
    return Error{ErrorKind::kCannotRead, file + " is too large for a LaueTools .det"};
  Lines lines(text);
  std::string_view first;
  if (!lines.Next(first) || TrimText(first).empty())
    return Error{ErrorKind::kDamaged, file +
                                          " has no calibration on its first line (dd, xcen, ycen, "
                                          "xbet, xgam, pixelsize, dim1, dim2)"};
  // Commas, blanks or both may separate the values. Fewer than eight is an error; the loop below
  // reads the first eight, and anything after them on the line is ignored.
  const auto items = Items(first, kDetFields.size(), true);
  if (items.size() < kDetFields.size()) {
    return Error{ErrorKind::kDamaged, file + " line 1: " + std::to_string(items.size()) +
                                          " values where a LaueTools .det has eight: dd, xcen, "
                                          "ycen, xbet, xgam, pixelsize, dim1, dim2"};
  }
  std::array<double, 8> values{};
  for (size_t i = 0; i < kDetFields.size(); ++i) {
    const auto number = ParseFiniteNumber(items[i]);
    if (!number) {
      return Error{ErrorKind::kDamaged, file + " line 1: " + kDetFields[i] + " is " +
                                            Shown(items[i]) + ", not a finite number"};
    }
    values[i] = *number;
  }
  LaueToolsCalibration c;
  c.dd_mm = values[0];
  c.xcen = values[1];
  c.ycen = values[2];
  c.xbet_deg = values[3];
  c.xgam_deg = values[4];
  c.pixel_size_mm = values[5];
  // dim1 and dim2 were read as doubles like the rest, so "2048.0" is accepted as a size while
  // 2048.5 is refused.
  for (size_t i = 6; i < 8; ++i) {
    const auto size = ImageSize(values[i]);
    if (!size) {
      return Error{ErrorKind::kDamaged, file + " line 1: " + kDetFields[i] + " is " +
                                            ShortestText(values[i]) +
                                            ", not a whole number of pixels from 0 to 1000000"};
    }
    (i == 6 ? c.dim1 : c.dim2) = *size;
  }
  // Of the remaining lines only a kf_direction comment matters, and the last one counts. Free
  // text, such as the two lines LaueToolsDetText adds, is passed over.
  std::string_view line;
  while (lines.Next(line)) {
    const auto entry = CommentKeyValue(line);
    if (entry && entry->key == "kf_direction") c.kf_direction = std::string(entry->value);
  }
  if (const std::string error = LaueToolsCalibrationError(c); !error.empty())
    return Error{ErrorKind::kDamaged, file + ": " + error};
  return {c};
}

Result<LaueToolsCalibration> ReadLaueToolsDet(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxLaueToolsDetBytes);
  if (!text) return text.failure();
  return ParseLaueToolsDet(*text, path.string());
}

// The first line must keep the order of kDetFields, and the last the "# key : value" form that
// CommentKeyValue takes apart, or ParseLaueToolsDet could not read the text back.
std::string LaueToolsDetText(const LaueToolsCalibration& c) {
  return ShortestText(c.dd_mm) + ", " + ShortestText(c.xcen) + ", " + ShortestText(c.ycen) + ", " +
         ShortestText(c.xbet_deg) + ", " + ShortestText(c.xgam_deg) + ", " +
         ShortestText(c.pixel_size_mm) + ", " + std::to_string(c.dim1) + ", " +
         std::to_string(c.dim2) + "\n" +
         "Sample-Detector distance(IM), xO, yO, angle1, angle2, pixelsize, dim1, dim2\n" +
         "Written by backlaue\n" + "# kf_direction : " + c.kf_direction + "\n";
}

Status WriteLaueToolsDet(const std::filesystem::path& path,
                         const LaueToolsCalibration& calibration) {
  // Checked before anything is written, so a bad calibration leaves an existing file as it was.
  if (const std::string error = LaueToolsCalibrationError(calibration); !error.empty())
    return Error{ErrorKind::kBadInput, QuotedText(path.string()) + " is not written: " + error};
  return WithFileName(path, WriteFileAtomically(path, LaueToolsDetText(calibration)));
}

Result<std::vector<LaueToolsPeak>> ParseLaueToolsDat(std::string_view text, std::string_view name) {
  const std::string file = QuotedText(name);
  auto table = ReadPeerTable(text, file, "peak_X peak_Y peak_Itot ...");
  if (!table) return table.failure();
  // Columns are found by name, so their order and any further columns do not matter.
  const auto x = ColumnOf(*table, "peak_X"), y = ColumnOf(*table, "peak_Y");
  for (const auto& [column, label] : {std::pair{x, "peak_X"}, std::pair{y, "peak_Y"}}) {
    if (!column) {
      return Error{ErrorKind::kDamaged,
                   file + ": the header names no " + label +
                       " column (a LaueTools .dat starts with peak_X peak_Y peak_Itot ...)"};
    }
  }
  // Prefers peak_Itot and falls back to peak_I. With neither column the file is still read, and
  // every peak gets intensity 0.
  auto intensity = ColumnOf(*table, "peak_Itot");
  if (!intensity) intensity = ColumnOf(*table, "peak_I");
  std::vector<LaueToolsPeak> peaks;
  peaks.reserve(table->rows.size());
  for (size_t r = 0; r < table->rows.size(); ++r) {
    const auto pixel = PeakPixel(*table, r, *x, *y, file);
    if (!pixel) return pixel.failure();
    peaks.push_back({*pixel, intensity ? table->rows[r][*intensity] : 0.0});
  }
  return {std::move(peaks)};
}

Result<std::vector<LaueToolsPeak>> ReadLaueToolsDat(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxLaueToolsPeakFileBytes);
  if (!text) return text.failure();
  return ParseLaueToolsDat(*text, path.string());
}

Result<LaueToolsCorFile> ParseLaueToolsCor(std::string_view text, std::string_view name) {
  const std::string file = QuotedText(name);
  auto table = ReadPeerTable(text, file, "2theta chi X Y I");
  if (!table) return table.failure();
  constexpr std::array<const char*, 5> kColumns = {"2theta", "chi", "X", "Y", "I"};
  // at[k] is the column of kColumns[k]; the loop over the rows below uses the indices 0 to 4 in
  // that order.
  std::array<size_t, 5> at{};
  for (size_t k = 0; k < kColumns.size(); ++k) {
    const auto column = ColumnOf(*table, kColumns[k]);
    if (!column) {
      return Error{ErrorKind::kDamaged,
                   file + ": the header names no " + kColumns[k] +
                       " column (a LaueTools .cor starts with 2theta chi X Y I)"};
    }
    at[k] = *column;
  }
  LaueToolsCorFile cor;
  cor.peaks.reserve(table->rows.size());
  for (size_t r = 0; r < table->rows.size(); ++r) {
    const auto& row = table->rows[r];
    // The table keeps no text, so the line number for a range error comes from row_lines.
    const std::string where = file + " line " + std::to_string(table->row_lines[r]) + ": ";
    if (!Within(row[at[0]], 0.0, 180.0))
      return Error{ErrorKind::kDamaged,
                   where + RangeText("2theta", row[at[0]], "from 0 to 180 degrees")};
    if (!Within(row[at[1]], -180.0, 180.0))
      return Error{ErrorKind::kDamaged,
                   where + RangeText("chi", row[at[1]], "from -180 to 180 degrees")};
    const auto pixel = PeakPixel(*table, r, at[2], at[3], file);
    if (!pixel) return pixel.failure();
    // The inner braces hold the pixel and the intensity, as in a .dat peak; 2theta and chi follow.
    cor.peaks.push_back({{*pixel, row[at[4]]}, row[at[0]], row[at[1]]});
  }
  // Comes after the peaks, so a bad peak is reported before a bad calibration.
  auto calibration = CommentCalibration(table->comments, file);
  if (!calibration) return calibration.failure();
  // Empty when the comments give no calibration, so callers must test it before use.
  cor.calibration = *calibration;
  return {std::move(cor)};
}

Result<LaueToolsCorFile> ReadLaueToolsCor(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kMaxLaueToolsPeakFileBytes);
  if (!text) return text.failure();
  return ParseLaueToolsCor(*text, path.string());
}

}  // namespace backlaue
