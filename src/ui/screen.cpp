// Dialogue helpers: screen areas, text, key waits, menus, yes/no questions and line input.
#include "ui/screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "core/number_form.h"
#include "core/pattern_window.h"
#include "geometry/geometry.h"
#include "platform/keys.h"

namespace backlaue {

namespace {
constexpr std::string_view kRedoFromStart = "Redo from start";

// The framed boxes inside which dialogues write and type, in pixels (inclusive).
struct Box {
  int left, top, right, bottom;
};
constexpr Box kMessageArea{12, 205, 434, 290};
constexpr Box kDataPanel{12, 301, 434, 450};

// Every prompt stands in the message area or the data panel, which share their right edge:
// typing stops at the last column whose cell lies wholly inside it.
static_assert(kMessageArea.right == kDataPanel.right);
constexpr int kLastTypingColumn = (kMessageArea.right + 1) / kCellWidth;

int CellX(int column) { return (column - 1) * kCellWidth; }
int CellY(int row) { return (row - 1) * kCellHeight; }

void Clear(Screen& screen, const Box& box) {
  screen.fb.Fill(box.left, box.top, box.right, box.bottom, 0);
}
}  // namespace

void ClearMessageArea(Screen& screen) { Clear(screen, kMessageArea); }
void ClearDataPanel(Screen& screen) { Clear(screen, kDataPanel); }
void ClearPatternWindow(Screen& screen) {
  screen.fb.Fill(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, 0);
}

void Write(Screen& screen, int row, int column, int colour, std::string_view text) {
  screen.fb.WriteText(row, column, colour, text);
}

void Write(Screen& screen, const ScreenText& text) {
  screen.fb.WriteText(text.row, text.column, text.colour, text.text);
}

void Write(Screen& screen, int colour, std::string_view text) { screen.fb.WriteText(colour, text); }

void WriteLabelled(Screen& screen, const ScreenText& label, float value) {
  Write(screen, label.row, label.column, label.colour, std::string(label.text) + NumberForm(value));
}

void ShowTexts(Screen& screen, std::span<const ScreenText> texts) {
  for (const ScreenText& text : texts) Write(screen, text);
}

void ShowMenu(Screen& screen, std::span<const ScreenText> items) {
  ClearMessageArea(screen);
  ShowTexts(screen, items);
}

std::string WaitKey(Screen& screen) {
  if (!screen.typed_ahead.empty()) {
    std::string key = std::move(screen.typed_ahead.front());
    screen.typed_ahead.pop_front();
    screen.platform.Present(screen.fb);
    return key;
  }
  return screen.platform.WaitKey(screen.fb);
}

bool EscapeTyped(Screen& screen) {
  for (std::string key = screen.platform.PollKey(); !key.empty(); key = screen.platform.PollKey()) {
    if (key == kKeyEsc) return true;
    screen.typed_ahead.push_back(std::move(key));
  }
  return false;
}

void WaitAnyKey(Screen& screen) { WaitKey(screen); }

void SoundBell(Screen& screen) {
  screen.platform.Present(screen.fb);
  screen.platform.Bell();
}

void ShowNotice(Screen& screen, const ScreenText& notice) {
  ShowNotice(screen, std::span<const ScreenText>(&notice, 1), kPressAnyKey);
}

void ShowNotice(Screen& screen, std::span<const ScreenText> lines, const ScreenText& closing) {
  ShowMenu(screen, lines);
  Write(screen, closing);
  WaitAnyKey(screen);
}

char MenuKey(Screen& screen, std::string_view letters) {
  for (;;) {
    const std::string key = WaitKey(screen);
    if (key == kKeyEsc) EndProgram(screen);
    if (key.size() != 1) continue;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (letters.find(upper) != std::string_view::npos) return upper;
  }
}

bool YesNoAt(Screen& screen, int yes_row, int no_row) {
  Write(screen, yes_row, 28, kHotColour, "Y");
  Write(screen, yes_row, 29, kTextColour, "es");
  Write(screen, no_row, 28, kHotColour, "N");
  Write(screen, no_row, 29, kTextColour, "o");
  return MenuKey(screen, "YN") == 'Y';
}

bool AskYesNo(Screen& screen, int row, int column, std::string_view question) {
  ClearMessageArea(screen);
  Write(screen, row, column, kTextColour, question);
  return YesNoAt(screen, 16, 17);
}

namespace {
// The typing cursor: a bar over the three lowest pixel rows of the cell, drawn and erased by
// exclusive-or so that it leaves nothing behind. It matches no character's glyph.
const PixelImage& TypingCursor() {
  static const PixelImage cursor{
      kCellWidth, 3, std::vector<uint8_t>(static_cast<size_t>(kCellWidth) * 3, kTextColour)};
  return cursor;
}

// Waits for a key with the typing cursor shown in the cell where the next character goes; a full
// line shows none, since that cell would lie outside the box.
std::string WaitKeyWithCursor(Screen& screen, int row, int column) {
  const bool visible = column <= kLastTypingColumn;
  const int x = CellX(column), y = CellY(row) + kCellHeight - 3;
  if (visible) screen.fb.XorImage(x, y, TypingCursor());
  struct Erase {
    Screen& screen;
    bool visible;
    int x, y;
    ~Erase() {
      if (visible) screen.fb.XorImage(x, y, TypingCursor());
    }
  } erase{screen, visible, x, y};
  return WaitKey(screen);
}

void EraseCells(Screen& screen, int row, int first, int last) {
  last = std::min(last, kTextColumns);
  if (last < first) return;
  screen.fb.Fill(CellX(first), CellY(row), CellX(last) + kCellWidth - 1,
                 CellY(row) + kCellHeight - 1, 0);
}

// Where the refusal of the last line stands: after the prompt when it fits there with the typing
// cursor behind it; otherwise on the next row of the prompt's box (the one above at the foot of
// the box), so that the question stays readable above the notice, with the cells it covers kept
// to be put back.
struct Refusal {
  int row;
  int column;
  bool beside_prompt;
  PixelImage covered;  // what stood under a notice on another row
};

int End(int column, std::string_view text) { return column + static_cast<int>(text.size()) - 1; }

// Whether the cells of the row lie wholly inside the box.
bool RowInBox(int row, const Box& box) {
  return CellY(row) >= box.top && CellY(row) + kCellHeight - 1 <= box.bottom;
}

// The row next to the prompt's, inside the same box.
int NeighbourRow(int row) {
  for (const Box& box : {kMessageArea, kDataPanel}) {
    if (RowInBox(row, box)) return RowInBox(row + 1, box) ? row + 1 : row - 1;
  }
  return row + 1;
}

Refusal ShowRefusal(Screen& screen, int row, int column, std::string_view prompt) {
  const int start = column + static_cast<int>(prompt.size());
  // The notice and the cursor cell after it.
  const int room = static_cast<int>(kRedoFromStart.size()) + 1;
  Refusal refusal{row, start, true, {}};
  if (start + room - 1 > kLastTypingColumn) {
    refusal.row = NeighbourRow(row);
    refusal.column =
        std::min(column, kLastTypingColumn - static_cast<int>(kRedoFromStart.size()) + 1);
    refusal.beside_prompt = false;
    const int x = CellX(refusal.column), y = CellY(refusal.row);
    refusal.covered = screen.fb.CopyImage(
        x, y, CellX(End(refusal.column, kRedoFromStart)) + kCellWidth - 1, y + kCellHeight - 1);
    EraseCells(screen, refusal.row, refusal.column, End(refusal.column, kRedoFromStart));
  }
  Write(screen, refusal.row, refusal.column, kTextColour, kRedoFromStart);
  return refusal;
}

// Takes the notice away and gives back what it covered.
void RemoveRefusal(Screen& screen, const Refusal& refusal) {
  EraseCells(screen, refusal.row, refusal.column, End(refusal.column, kRedoFromStart));
  if (!refusal.beside_prompt)
    screen.fb.XorImage(CellX(refusal.column), CellY(refusal.row), refusal.covered);
}

// Reads one typed line after the prompt written at `column`. With a refusal, the notice of the
// last line stands until the first key takes it away; beside the prompt the typing cursor waits
// after it, on another row the cursor waits after the prompt. A character that would go beyond
// the box is refused with the bell.
std::string ReadTypedLine(Screen& screen, int row, int column, std::string_view prompt,
                          std::optional<Refusal> refusal) {
  const int start = column + static_cast<int>(prompt.size());
  std::string line;
  for (;;) {
    const int next = start + static_cast<int>(line.size());
    const bool after_notice = refusal && refusal->beside_prompt;
    const int cursor =
        after_notice ? refusal->column + static_cast<int>(kRedoFromStart.size()) : next;
    const std::string key = WaitKeyWithCursor(screen, row, cursor);
    if (refusal) {
      RemoveRefusal(screen, *refusal);
      refusal.reset();
    }
    if (key == kKeyEnter) return line;
    if (key == kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseCells(screen, row, next - 1, next - 1);
      }
      continue;
    }
    if (key.size() != 1) continue;
    const unsigned char ch = static_cast<unsigned char>(key[0]);
    if (ch < 32 || ch > 126) continue;
    if (next > kLastTypingColumn) {
      SoundBell(screen);
      continue;
    }
    screen.fb.WriteText(row, next, kTextColour, key);
    line += key;
  }
}

// Asks until `accept` takes the line. A refused line is erased, "Redo from start" is shown in its
// place (or on the next row, where the line's place is too short for it), and the same prompt
// asks again.
template <typename Accept>
void InputUntil(Screen& screen, int row, int column, std::string_view prompt, Accept accept) {
  const int start = column + static_cast<int>(prompt.size());
  Write(screen, row, column, kTextColour, prompt);
  std::optional<Refusal> refusal;
  for (;;) {
    const std::string line = ReadTypedLine(screen, row, column, prompt, refusal);
    if (accept(line)) return;
    EraseCells(screen, row, start, End(start, line));
    refusal = ShowRefusal(screen, row, column, prompt);
  }
}

// Asks until the line is blank, which is 0, or a number that `take` turns into a T.
template <typename T, typename Take>
T InputNumber(Screen& screen, int row, int column, std::string_view prompt, Take take) {
  T result{};
  InputUntil(screen, row, column, prompt, [&](const std::string& line) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      result = T{};
      return true;
    }
    const auto value = ParseNumber(line);
    if (!value) return false;
    const std::optional<T> taken = take(*value);
    if (!taken) return false;
    result = *taken;
    return true;
  });
  return result;
}
}  // namespace

std::string InputLine(Screen& screen, int row, int column, std::string_view prompt) {
  std::string result;
  InputUntil(screen, row, column, prompt, [&](const std::string& line) {
    result = line;
    return true;
  });
  return result;
}

double InputReal(Screen& screen, int row, int column, std::string_view prompt) {
  return InputNumber<double>(screen, row, column, prompt,
                             [](double value) -> std::optional<double> {
                               // A single-precision target holds magnitudes up to about 3.4E+38.
                               if (std::fabs(value) > 3.402823e38) return std::nullopt;
                               return value;
                             });
}

int16_t InputInteger(Screen& screen, int row, int column, std::string_view prompt) {
  return InputNumber<int16_t>(screen, row, column, prompt,
                              [](double value) -> std::optional<int16_t> {
                                const double rounded = std::nearbyint(value);  // halves to even
                                if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
                                return static_cast<int16_t>(rounded);
                              });
}

void EndProgram(Screen& screen) {
  screen.fb.SetPalette(DefaultPalette());
  screen.platform.RunCommand("cd \\");
  screen.fb.Clear();
  screen.platform.Present(screen.fb);
  throw RunEnded{0};
}

}  // namespace backlaue
