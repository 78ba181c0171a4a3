// Dialogue helpers shared by every dialogue: areas, text, keys, menus, yes/no, line input.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/platform.h"

namespace backlaue {

// Colours of the dialogues.
inline constexpr int kTextColour = 10;
inline constexpr int kHotColour = 15;

// Where a dialogue draws and reads keys.
struct Screen {
  Platform& platform;
  Framebuffer& fb;
  // Keys typed while the program was busy and looked only for Esc; they come first.
  std::deque<std::string> typed_ahead = {};
};

// A piece of fixed text of a dialogue: row, column, colour, text.
struct ScreenText {
  int row;
  int column;
  int colour;
  std::string_view text;
};

// The line that ends a notice: any key continues.
inline constexpr std::string_view kPressAnyKeyText = "(Press any key to continue)";
inline constexpr ScreenText kPressAnyKey{17, 16, kTextColour, kPressAnyKeyText};

void ClearMessageArea(Screen& screen);    // (12,205)-(434,290)
void ClearDataPanel(Screen& screen);      // (12,301)-(434,450)
void ClearPatternWindow(Screen& screen);  // (450,60)-(630,300)

void Write(Screen& screen, int row, int column, int colour, std::string_view text);
void Write(Screen& screen, const ScreenText& text);
// Continues at the text cursor.
void Write(Screen& screen, int colour, std::string_view text);
// The label at its place and the value after it, in the screen's number form.
void WriteLabelled(Screen& screen, const ScreenText& label, float value);
// Each text at its place, in order (a menu, or the lines of a question).
void ShowTexts(Screen& screen, std::span<const ScreenText> texts);
// The message area cleared, and a menu's lines in it.
void ShowMenu(Screen& screen, std::span<const ScreenText> items);

// Shows the picture and waits for one key (RunEnded when a key script is done).
std::string WaitKey(Screen& screen);
// Whether Esc has been typed, without waiting; the keys typed before it are kept for WaitKey,
// those after it stay waiting.
bool EscapeTyped(Screen& screen);
// "(Press any key to continue)" waits: any key, Esc included, only continues.
void WaitAnyKey(Screen& screen);
// The bell, with the picture as it stands shown first (a visual bell flashes what is shown).
void SoundBell(Screen& screen);
// A refusal or failure notice: clears the message area, writes the notice and
// "(Press any key to continue)" at row 17, column 16, and waits for any key.
void ShowNotice(Screen& screen, const ScreenText& notice);
// A notice of several lines whose closing line stands where its dialogue puts it.
void ShowNotice(Screen& screen, std::span<const ScreenText> lines, const ScreenText& closing);
// Waits for one of the letters (either case); other keys are ignored; Esc ends the program.
// Returns the upper-case letter.
char MenuKey(Screen& screen, std::string_view letters);
// Writes the question at row, column (colour 10) and Yes / No at rows 16 and 17, column 28.
bool AskYesNo(Screen& screen, int row, int column, std::string_view question);
// Yes / No choice letters at the given rows, column 28, then the key; Esc ends the program.
bool YesNoAt(Screen& screen, int yes_row, int no_row);

// Line input after a prompt written at row, column in colour 10. Empty line: 0 / "". The typed
// line stops at the right edge of the box that holds the prompt (a further character sounds the
// bell); a line that is not a value of the target shows "Redo from start" and is asked again.
std::string InputLine(Screen& screen, int row, int column, std::string_view prompt);
double InputReal(Screen& screen, int row, int column, std::string_view prompt);
int16_t InputInteger(Screen& screen, int row, int column, std::string_view prompt);

// The end sequence: default palette, "cd \", cleared screen; throws RunEnded{0}.
[[noreturn]] void EndProgram(Screen& screen);

}  // namespace backlaue
