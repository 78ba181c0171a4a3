// Reading a PCL byte stream into page marks: filled rectangles and characters, page by page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace backlaue {

// A sheet of paper at 300 dots per inch, and where the PCL origin lies on it: the portrait
// logical page stands centred on the sheet, `logical_page_left` dots in from its left edge (the
// logical page is 2400 dots wide on Letter and 2338 on A4), and the default top margin is half an
// inch down on every paper.
struct Paper {
  std::string_view name;
  int width_dots = 0;
  int height_dots = 0;
  double logical_page_left = 0.0;
};
inline constexpr Paper kA4{"a4", 2480, 3508, 71.0};          // 210 x 297 mm
inline constexpr Paper kLetter{"letter", 2550, 3300, 75.0};  // 8.5 x 11 in
inline constexpr double kTopMargin = 150.0;

// One mark on the paper, in dots from the paper's upper-left corner.
struct PclMark {
  enum class Kind { kRectangle, kCharacter };
  Kind kind = Kind::kRectangle;
  double x = 0.0, y = 0.0;           // rectangle: upper-left corner; character: baseline start
  double width = 0.0, height = 0.0;  // rectangle size; for a character its cell width and em height
  double grey = 0.0;                 // rectangle: 0 black, 1 white, in between a shade
  char32_t character = 0;            // the Unicode character shown
};

// Receives the marks of each page in painting order.
class PclPageSink {
 public:
  virtual ~PclPageSink() = default;
  virtual void Mark(const PclMark& mark) = 0;
  // The page is finished (ejected); false stops the reading (the sink cannot take more).
  virtual bool EndPage() = 0;
};

struct PclReadResult {
  size_t pages = 0;
  size_t marks_off_paper = 0;         // on all pages together
  std::vector<std::string> warnings;  // at most kMaxWarnings, the last one counting the rest
};

inline constexpr size_t kMaxPclPages = 1000;
inline constexpr size_t kMaxWarnings = 50;

// Reads the stream: cursor positioning in dots (ESC * p n X/Y, also decipoints and rows/columns
// through ESC & a), rectangle size and fill (ESC * c n A/B/H/V, ESC * c n G, ESC * c n P), symbol
// set (PC-8, ISO 8859-1), primary font height (ESC ( s n V), text with carriage return, line feed
// and backspace, page eject (ESC & l 0 H, form feed) and reset (ESC E). Text advances by a fixed
// pitch of 0.6 of the font height. Blanks inside a command's value field are allowed. Any other
// command, and anything malformed, is skipped with a warning; a page with marks that run off the
// paper gets a warning too. A page with marks left at the end
// is ended as a page of its own; a stream with no page at all gives one blank page. Marks are
// placed on `paper`.
PclReadResult ReadPcl(std::string_view bytes, PclPageSink& sink, const Paper& paper);

}  // namespace backlaue
