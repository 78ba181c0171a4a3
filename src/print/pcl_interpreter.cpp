// A small PCL reader: the commands of the printed pages, everything else skipped with a warning.
#include "print/pcl_interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace backlaue {

namespace {

// Turns a PCL byte stream into character and rectangle marks and hands them to a PclPageSink page
// by page. Run sends an escape byte to Escape, which parses the command and passes it to Execute,
// and sends other bytes to Text. Both work on one shared printer state: cursor, font height,
// rectangle size, fill and symbol set. Text and Fill turn that state into marks through Emit, and
// Eject closes the page. Unknown or malformed input is skipped with a warning that gives its byte
// position, and reading goes on until the bytes end or stopped_ is set.
constexpr std::array<char32_t, 128> kPc8Upper{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr unsigned char kEsc = 27;
constexpr double kDotsPerInch = 300.0;
// A decipoint is 1/720 inch, so 720 of them make 300 dots.
constexpr double kDotsPerDecipoint = kDotsPerInch / 720.0;
constexpr double kDotsPerPoint = kDotsPerInch / 72.0;
constexpr double kLineSpacing = 50.0;  // six lines per inch
// Character width as a share of the height: 12 points are 50 dots high and 30 dots wide, which is
// ten characters per inch.
constexpr double kPitchPerHeight = 0.6;
constexpr double kDefaultPoints = 12.0;
constexpr double kCoordinateLimit = 1.0e6;  // dots; far off the paper, but finite
// Digits beyond this size no longer raise a value, so a long run of them cannot overflow to
// infinity.
constexpr double kValueLimit = 1.0e9;

// The set matters for bytes from 128 up; the printable bytes below are ASCII in both.
enum class SymbolSet { kPc8, kLatin1 };

// The value field of a parameterized command.
struct Value {
  double number = 0.0;
  bool is_signed = false;  // "+" or "-" given: a relative move where the command allows one
};

// Blanks, control bytes and bytes above 126 are given by number, so that they stay readable in a
// warning.
std::string Printable(unsigned char byte) {
  if (byte >= 33 && byte <= 126) return std::string(1, static_cast<char>(byte));
  return "byte " + std::to_string(byte);
}

// Holds the state of one read and serves for a single Run, which moves the result out. It keeps a
// view of the bytes and references to the sink and the paper, so these must outlive it.
class Reader {
 public:
  Reader(std::string_view bytes, PclPageSink& sink, const Paper& paper)
      : bytes_(bytes), sink_(sink), paper_(paper) {}

  PclReadResult Run() {
    while (pos_ < bytes_.size() && !stopped_) {
      const unsigned char byte = static_cast<unsigned char>(bytes_[pos_]);
      if (byte == kEsc) {
        Escape();
      } else {
        // The position advances before Text runs, which is why Text reports pos_ - 1; Escape
        // starts on the escape byte and advances by itself.
        ++pos_;
        Text(byte);
      }
    }
    // A last page with marks but no eject is still delivered, and a stream that made no page
    // yields one blank page. After a stop by the sink or the page limit nothing more is sent.
    if (!stopped_) {
      if (page_marked_) {
        Warn(bytes_.size(), "the stream ends without a page eject; its last page is shown");
        Eject();
      } else if (result_.pages == 0) {
        Warn(bytes_.size(), "no page in the stream; one blank page is shown");
        Eject();
      }
    }
    if (extra_warnings_ > 0) {
      result_.warnings.push_back("... and " + std::to_string(extra_warnings_) + " more warnings");
    }
    return std::move(result_);
  }

 private:
  void Warn(size_t at, const std::string& text) {
    // One place is kept free for the summary line that Run adds: with a limit of 3, two warnings
    // are stored and the rest are counted.
    if (result_.warnings.size() + 1 < kMaxWarnings) {
      result_.warnings.push_back("at byte " + std::to_string(at) + ": " + text);
    } else {
      ++extra_warnings_;
    }
  }

  static double Clamp(double value, double limit) { return std::clamp(value, -limit, limit); }
  double PitchDots() const { return kPitchPerHeight * points_ * kDotsPerPoint; }

  // An unsigned number is a position, a signed one a step: from x 100, "20" goes to 20, "+20" to
  // 120 and "-20" to 80.
  void SetX(const Value& v, double dots) {
    x_ = Clamp(v.is_signed ? x_ + dots : dots, kCoordinateLimit);
  }
  void SetY(const Value& v, double dots) {
    y_ = Clamp(v.is_signed ? y_ + dots : dots, kCoordinateLimit);
  }

  void Emit(const PclMark& mark) {
    sink_.Mark(mark);
    page_marked_ = true;
    // A rectangle's y is its top edge, a character's y its baseline, so the character reaches
    // upwards by its height. Marks off the paper still go to the sink; they are counted here for
    // one warning per page.
    const double top = mark.kind == PclMark::Kind::kRectangle ? mark.y : mark.y - mark.height;
    const double bottom = mark.kind == PclMark::Kind::kRectangle ? mark.y + mark.height : mark.y;
    if (mark.x < 0.0 || top < 0.0 || mark.x + mark.width > paper_.width_dots ||
        bottom > paper_.height_dots) {
      ++marks_off_paper_;
    }
  }

  // Returns the cursor to the origin but keeps font height, symbol set, fill and rectangle size
  // for the next page. The off-paper warning comes before the page count goes up, hence the + 1 in
  // its page number.
  void Eject() {
    if (marks_off_paper_ > 0) {
      Warn(pos_, "page " + std::to_string(result_.pages + 1) + ": " +
                     std::to_string(marks_off_paper_) + " marks run off the paper");
      result_.marks_off_paper += marks_off_paper_;
      marks_off_paper_ = 0;
    }
    ++result_.pages;
    // A false return from the sink ends the whole read, not just this page.
    if (!sink_.EndPage()) stopped_ = true;
    page_marked_ = false;
    x_ = 0.0;
    y_ = 0.0;
    if (!stopped_ && result_.pages >= kMaxPclPages) {
      if (pos_ < bytes_.size()) {
        Warn(pos_, "more than " + std::to_string(kMaxPclPages) + " pages; the rest is not shown");
      }
      stopped_ = true;
    }
  }

  void Reset() {
    // Ejecting only a marked page keeps a reset at the start of a stream from making a blank page.
    // The remaining lines restore the defaults, which Eject alone does not do.
    if (page_marked_) Eject();
    x_ = y_ = 0.0;
    rectangle_width_ = rectangle_height_ = 0.0;
    area_fill_ = 0.0;
    points_ = kDefaultPoints;
    symbol_set_ = SymbolSet::kPc8;
  }

  void Text(unsigned char byte) {
    switch (byte) {
      case '\r':
        x_ = 0.0;
        return;
      case '\n':
        y_ = Clamp(y_ + kLineSpacing, kCoordinateLimit);
        return;
      case '\f':
        Eject();
        return;
      case '\b':
        x_ = std::max(0.0, x_ - PitchDots());
        return;
      case '\t': {
        const double tab = 8.0 * PitchDots();
        // Goes to the next stop even when the cursor is already on one. At 12 points the stops are
        // 240 dots apart, so both 240 and 250 lead to 480.
        x_ = Clamp((std::floor(x_ / tab) + 1.0) * tab, kCoordinateLimit);
        return;
      }
      default:
        break;
    }
    if (byte < 32 || byte == 127) {
      Warn(pos_ - 1, "control byte " + std::to_string(byte) + " skipped");
      return;
    }
    char32_t character = byte;
    if (byte >= 128) {
      if (symbol_set_ == SymbolSet::kPc8) {
        // Byte 248 takes entry 120, U+00B0, the degree sign that the printed reports use.
        character = kPc8Upper[byte - 128];
      } else if (byte < 160) {
        Warn(pos_ - 1, "byte " + std::to_string(byte) + " has no character in ISO 8859-1");
        return;
      }
    }
    // A blank moves the cursor but makes no mark, so a page of blanks alone does not count as
    // marked. Bytes from 160 up in ISO 8859-1 equal their Unicode numbers and need no table.
    if (character != ' ') {
      PclMark mark;
      mark.kind = PclMark::Kind::kCharacter;
      mark.x = paper_.logical_page_left + x_;
      mark.y = kTopMargin + y_;
      mark.width = PitchDots();
      mark.height = points_ * kDotsPerPoint;
      mark.character = character;
      Emit(mark);
    }
    x_ = Clamp(x_ + PitchDots(), kCoordinateLimit);
  }

  bool AtEnd() const { return pos_ >= bytes_.size(); }
  // Must not be called at the end of the bytes; callers test AtEnd first.
  unsigned char Peek() const { return static_cast<unsigned char>(bytes_[pos_]); }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) ++pos_;
  }

  // Sign, digits, point, digits, with blanks around them; an empty field is 0.
  Value ReadValue() {
    Value value;
    SkipBlanks();
    bool negative = false;
    if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
      // Kept apart from the number because "+20" and "20" have the same value but move the cursor
      // differently.
      value.is_signed = true;
      negative = Peek() == '-';
      ++pos_;
    }
    double number = 0.0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      // The limit is applied at each digit while the digits are still consumed, so none is left
      // over to be taken for a command letter.
      number = std::min(number * 10.0 + (Peek() - '0'), kValueLimit);
      ++pos_;
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      double scale = 0.1;
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
        number += (Peek() - '0') * scale;
        scale *= 0.1;
        ++pos_;
      }
    }
    SkipBlanks();
    value.number = negative ? -number : number;
    return value;
  }

  void Escape() {
    const size_t start = pos_;
    ++pos_;
    if (AtEnd()) {
      Warn(start, "escape at the end of the stream");
      return;
    }
    const unsigned char first = Peek();
    // Bytes 48 to 126 make a complete two-character command without a value; of these, only the
    // reset has an effect here.
    if (first >= 48 && first <= 126) {
      ++pos_;
      if (first == 'E') {
        Reset();
      } else {
        Warn(start, "unknown command ESC " + Printable(first) + " skipped");
      }
      return;
    }
    // The offending byte is not consumed, so Run reads it next, as text or as the start of a new
    // escape sequence.
    if (first < 33 || first > 47) {
      Warn(start, "escape followed by " + Printable(first) + " skipped");
      return;
    }
    ++pos_;
    unsigned char group = 0;
    // The group letter is optional: ESC ( 10 U has none, and group stays 0.
    if (!AtEnd() && Peek() >= 96 && Peek() <= 126) {
      group = Peek();
      ++pos_;
    }
    // One sequence may carry several commands with the same prefix. In ESC * p 300 x 400 Y the
    // lower-case x sets the column and goes on, and the upper-case Y sets the row and ends it.
    for (;;) {
      const Value value = ReadValue();
      if (AtEnd()) {
        Warn(start, "command cut off at the end of the stream");
        return;
      }
      const unsigned char parameter = Peek();
      const bool combined = parameter >= 96 && parameter <= 126;
      const bool final = parameter >= 64 && parameter <= 94;
      if (!combined && !final) {
        Warn(start, "malformed command ESC " + Printable(first) +
                        (group ? Printable(group) : std::string()) + " skipped");
        return;  // the byte that broke it is read again as text
      }
      ++pos_;
      // Lower case becomes upper case, 'x' (120) to 'X' (88), so Execute needs to know just one
      // form of each name.
      const unsigned char name = combined ? static_cast<unsigned char>(parameter - 32) : parameter;
      Execute(start, first, group, name, value);
      // A stop is checked here too, because an eject inside a combined sequence can end the read.
      if (final || stopped_) return;
    }
  }

  void SkipData(size_t at, double count, const std::string& what) {
    const double available = static_cast<double>(bytes_.size() - pos_);
    // The count comes from the stream, so it is held between 0 and the bytes that remain; this
    // keeps pos_ from running past the end.
    const size_t skip = static_cast<size_t>(std::clamp(count, 0.0, available));
    pos_ += skip;
    Warn(at, what + " (" + std::to_string(skip) + " data bytes) skipped");
  }

  void Execute(size_t at, unsigned char first, unsigned char group, unsigned char name,
               const Value& v) {
    const std::string command = "ESC " + Printable(first) +
                                (group ? " " + Printable(group) : std::string()) + " " +
                                Printable(name);
    const auto unknown = [&] { Warn(at, "unknown command " + command + " skipped"); };

    if (first == '&' && group == 'p' && name == 'X') {
      SkipData(at, v.number, "transparent print data");
      return;
    }
    // W commands are followed by as many data bytes as their value says. They are tested before
    // the groups, so that the data of an unsupported one is not read as text and commands.
    if (name == 'W') {
      SkipData(at, v.number, "command " + command);
      return;
    }
    if (first == '*' && group == 'p') {
      if (name == 'X') return SetX(v, v.number);
      if (name == 'Y') return SetY(v, v.number);
      return unknown();
    }
    // The same moves in other units: decipoints for H and V, character widths for C and lines for
    // R, so 3 R means 150 dots.
    if (first == '&' && group == 'a') {
      if (name == 'H') return SetX(v, v.number * kDotsPerDecipoint);
      if (name == 'V') return SetY(v, v.number * kDotsPerDecipoint);
      if (name == 'C') return SetX(v, v.number * PitchDots());
      if (name == 'R') return SetY(v, v.number * kLineSpacing);
      return unknown();
    }
    if (first == '*' && group == 'c') {
      // A negative size becomes 0, and Fill then draws nothing.
      const double size = std::clamp(v.number, 0.0, kCoordinateLimit);
      switch (name) {
        case 'A':
          rectangle_width_ = size;
          return;
        case 'B':
          rectangle_height_ = size;
          return;
        case 'H':
          rectangle_width_ = size * kDotsPerDecipoint;
          return;
        case 'V':
          rectangle_height_ = size * kDotsPerDecipoint;
          return;
        case 'G':
          area_fill_ = v.number;
          return;
        case 'P':
          return Fill(at, v.number);
        default:
          return unknown();
      }
    }
    if (first == '(' && group == 0) {
      if (name == 'U' && (v.number == 10.0 || v.number == 0.0)) {
        symbol_set_ = SymbolSet::kPc8;  // ASCII is the lower half of PC-8
      } else if (name == 'N' && v.number == 0.0) {
        symbol_set_ = SymbolSet::kLatin1;
      } else {
        Warn(at, "symbol set " + command + " not known; the current one is kept");
      }
      return;
    }
    if (first == '(' && group == 's') {
      if (name == 'V') {
        // The lower bound keeps the character width above zero, which the tab calculation in Text
        // needs as a divisor.
        points_ = std::clamp(v.number, 0.25, 999.75);
        return;
      }
      // Spacing, pitch, style, weight and typeface: the preview has one fixed-pitch font.
      if (name == 'P' || name == 'H' || name == 'S' || name == 'B' || name == 'T') return;
      return unknown();
    }
    if (first == '&' && group == 'l' && name == 'H') {
      if (v.number == 0.0) Eject();
      return;  // other values choose a paper tray, which the preview has not
    }
    unknown();
  }

  void Fill(size_t at, double pattern) {
    double grey = 0.0;
    // Grey runs from 0 for black to 1 for white. Pattern 2 takes the percentage set by the G
    // command: 25 percent gives 0.75.
    if (pattern == 0.0) {
      grey = 0.0;
    } else if (pattern == 1.0) {
      grey = 1.0;
    } else if (pattern == 2.0) {
      grey = 1.0 - std::clamp(area_fill_, 0.0, 100.0) / 100.0;
    } else {
      Warn(at, "fill pattern " + std::to_string(static_cast<long long>(pattern)) +
                   " not known; drawn grey");
      grey = 0.5;
    }
    // An empty rectangle makes no mark and so does not count as page content; the pattern was
    // checked first, so an unknown one still gives its warning.
    if (rectangle_width_ <= 0.0 || rectangle_height_ <= 0.0) return;
    PclMark mark;
    mark.kind = PclMark::Kind::kRectangle;
    mark.x = paper_.logical_page_left + x_;
    mark.y = kTopMargin + y_;
    mark.width = rectangle_width_;
    mark.height = rectangle_height_;
    mark.grey = grey;
    Emit(mark);
  }

  std::string_view bytes_;
  PclPageSink& sink_;
  const Paper& paper_;
  size_t pos_ = 0;
  bool stopped_ = false;
  // Set by Emit and cleared by Eject; it decides whether a reset or the end of the stream still
  // has a page to deliver.
  bool page_marked_ = false;
  size_t extra_warnings_ = 0;
  size_t marks_off_paper_ = 0;  // on the current page
  PclReadResult result_;

  // The margins are not included; they are added when a mark is made.
  double x_ = 0.0, y_ = 0.0;  // cursor in dots from the PCL origin
  double rectangle_width_ = 0.0, rectangle_height_ = 0.0;
  double area_fill_ = 0.0;
  double points_ = kDefaultPoints;
  SymbolSet symbol_set_ = SymbolSet::kPc8;
};

}  // namespace

PclReadResult ReadPcl(std::string_view bytes, PclPageSink& sink, const Paper& paper) {
  return Reader(bytes, sink, paper).Run();
}

}  // namespace backlaue
