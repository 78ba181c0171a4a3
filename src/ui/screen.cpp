// Dialogue helpers: screen areas, text, key waits, menus, yes/no questions and line input.
#include "ui/screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/keys.h"
#include "core/number_form.h"

namespace {
constexpr std::string_view kRedoFromStart = "Redo from start";

int CellX(int column) { return (column - 1) * kCellWidth; }
int CellY(int row) { return (row - 1) * kCellHeight; }
}  // namespace

void ClearMessageArea(Screen& screen) { screen.fb.Fill(12, 205, 434, 290, 0); }
void ClearDataPanel(Screen& screen) { screen.fb.Fill(12, 301, 434, 450, 0); }
void ClearPatternWindow(Screen& screen) { screen.fb.Fill(450, 60, 630, 300, 0); }

void Write(Screen& screen, int row, int column, int colour, std::string_view text) {
  screen.fb.WriteText(row, column, colour, text);
}

void Write(Screen& screen, const ScreenText& text) {
  screen.fb.WriteText(text.row, text.column, text.colour, text.text);
}

void Write(Screen& screen, int colour, std::string_view text) { screen.fb.WriteText(colour, text); }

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

void ShowNotice(Screen& screen, const ScreenText& notice) {
  static constexpr ScreenText kPressAnyKey{17, 16, kTextColour, "(Press any key to continue)"};
  ClearMessageArea(screen);
  Write(screen, notice);
  Write(screen, kPressAnyKey);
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
  static const PixelImage cursor{kCellWidth, 3, std::vector<uint8_t>(kCellWidth * 3, kTextColour)};
  return cursor;
}

// Waits for a key with the typing cursor shown in the cell where the next character goes.
std::string WaitKeyWithCursor(Screen& screen, int row, int column) {
  const bool visible = column <= kTextColumns;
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
  screen.fb.Fill(CellX(first), CellY(row), CellX(last) + kCellWidth - 1, CellY(row) + kCellHeight - 1, 0);
}

// Reads one typed line after the prompt, whose text ends before start_column. With `notice`, the
// refusal of the last line stands where the typing goes; the first key takes it away.
std::string ReadTypedLine(Screen& screen, int row, int start_column, bool notice) {
  std::string line;
  for (;;) {
    const int column = start_column + static_cast<int>(line.size());
    const std::string key = notice ? WaitKey(screen) : WaitKeyWithCursor(screen, row, column);
    if (notice) {
      EraseCells(screen, row, start_column, start_column + static_cast<int>(kRedoFromStart.size()) - 1);
      notice = false;
    }
    if (key == kKeyEnter) return line;
    if (key == kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseCells(screen, row, column - 1, column - 1);
      }
      continue;
    }
    if (key.size() != 1) continue;
    const unsigned char ch = static_cast<unsigned char>(key[0]);
    if (ch < 32 || ch > 126) continue;
    if (column > kTextColumns) continue;  // the line cannot run past column 80
    screen.fb.WriteText(row, column, kTextColour, key);
    line += key;
  }
}

// Asks until `accept` takes the line. A refused line is replaced by "Redo from start" after the
// prompt, which covers nothing else of the dialogue, and the same prompt asks again.
template <typename Accept>
void InputUntil(Screen& screen, int row, int column, std::string_view prompt, Accept accept) {
  const int start = column + static_cast<int>(prompt.size());
  bool notice = false;
  for (;;) {
    Write(screen, row, column, kTextColour, prompt);
    const std::string line = ReadTypedLine(screen, row, start, notice);
    if (accept(line)) return;
    EraseCells(screen, row, start, start + static_cast<int>(line.size()) - 1);
    Write(screen, row, start, kTextColour, kRedoFromStart);
    notice = true;
  }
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
  double result = 0.0;
  InputUntil(screen, row, column, prompt, [&](const std::string& line) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      result = 0.0;
      return true;
    }
    const auto value = ParseNumber(line);
    // A single-precision target holds magnitudes up to about 3.4E+38.
    if (!value || std::fabs(*value) > 3.402823e38) return false;
    result = *value;
    return true;
  });
  return result;
}

int16_t InputInteger(Screen& screen, int row, int column, std::string_view prompt) {
  int16_t result = 0;
  InputUntil(screen, row, column, prompt, [&](const std::string& line) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      result = 0;
      return true;
    }
    const auto value = ParseNumber(line);
    if (!value) return false;
    const double rounded = std::nearbyint(*value);  // halves to even
    if (rounded < -32768.0 || rounded > 32767.0) return false;
    result = static_cast<int16_t>(rounded);
    return true;
  });
  return result;
}

void EndProgram(Screen& screen) {
  screen.fb.SetPalette(DefaultPalette());
  screen.platform.RunCommand("cd \\");
  screen.fb.Clear();
  screen.platform.Present(screen.fb);
  throw RunEnded{0};
}
