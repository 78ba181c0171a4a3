// Line input stays inside the box of its prompt: long lines, the refusal notice, the typing cursor;
// and every bell sounds with the screen as it stands shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless/dumps.h"
#include "platform/headless/headless_platform.h"
#include "platform/keys.h"
#include "support/session_support.h"
#include "ui/screen.h"

using namespace backlaue;

namespace {

// A box of the screen in pixels, inclusive.
struct Box {
  int left, top, right, bottom;
  bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
constexpr Box kMessageArea{12, 205, 434, 290};
constexpr Box kDataPanel{12, 301, 434, 450};
constexpr int kLastColumnInBoxes = 54;  // (434 + 1) / 8: the last cell wholly inside either box

// The first pixel outside `box` at which two screens differ, as "x,y", or "" when none does.
std::string DifferenceOutside(const Framebuffer& a, const Framebuffer& b, const Box& box) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!box.Holds(x, y) && a.GetPixel(x, y) != b.GetPixel(x, y)) {
        return std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

// Whether the cell shows the typing cursor: colour 10 on its three lowest pixel rows, black above.
bool ShowsTypingCursor(const Framebuffer& fb, int row, int column) {
  const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (fb.GetPixel(x0 + x, y0 + y) != (y >= kCellHeight - 3 ? 10 : 0)) return false;
    }
  }
  return true;
}

struct LongLineCase {
  const char* name;
  const char* keys;  // up to the prompt
  Box box;
  int row;
  int start;  // the column of the first typed character
};

const std::vector<LongLineCase> kLongLineCases = {
    {"an integer in the message area", "n s i", kMessageArea, 15, 46},
    {"a real in the data panel", "y c p", kDataPanel, 20, 31},
    {"the title of a hard copy",
     "n s i 1<Enter> 1<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter> y x", kMessageArea, 16,
     29},
};

TEST(LineInput, StopsAtTheRightEdgeOfItsBoxWithTheBell) {
  const std::string digits = "123456789012345678901234567890123456789012345678901234567890";
  for (const LongLineCase& c : kLongLineCases) {
    SCOPED_TRACE(c.name);
    const SessionResult waiting = RunSession(c.keys);
    const SessionResult typed = RunSession(std::string(c.keys) + " " + digits);
    ASSERT_EQ(typed.status, 3);
    const size_t room = static_cast<size_t>(kLastColumnInBoxes - c.start) + 1;
    EXPECT_EQ(typed.At(c.row, c.start, room), digits.substr(0, room)) << typed.text;
    EXPECT_EQ(typed.Row(c.row).substr(static_cast<size_t>(kLastColumnInBoxes)),
              waiting.Row(c.row).substr(static_cast<size_t>(kLastColumnInBoxes)));
    EXPECT_EQ(DifferenceOutside(waiting.fb, typed.fb, c.box), "");
    // Text and colours outside the row agree as well; every refused digit rang the bell.
    for (int row = 1; row <= kTextRows; ++row) {
      if (row == c.row) continue;
      EXPECT_EQ(typed.Row(row), waiting.Row(row)) << "row " << row;
      EXPECT_EQ(typed.ColoursAt(row, 1, 80), waiting.ColoursAt(row, 1, 80)) << "row " << row;
    }
    std::vector<std::string> events = waiting.events;
    events.insert(events.end(), digits.size() - room, "bell");
    EXPECT_EQ(typed.events, events);
    // The full line takes Backspace and a character again.
    const SessionResult corrected = RunSession(std::string(c.keys) + " " + digits + "<Backspace>x");
    EXPECT_EQ(corrected.At(c.row, kLastColumnInBoxes, 1), "x");
  }
}

TEST(LineInput, RefusalStaysInsideTheBoxAndLeavesThePromptReadable) {
  struct Case {
    const char* name;
    const char* keys;  // up to the prompt
    const char* refused;
    Box box;
    int row;
    int prompt_column;
    const char* prompt;
    int notice_row;
    int notice_column;
    int cursor_column;  // where the typing cursor waits with the notice shown
  };
  const Case cases[] = {
      // The place after the prompt holds the notice and the cursor: the notice stands there.
      {"after the prompt", "y c p", "4x", kDataPanel, 20, 20, "Parameter =", 20, 31, 46},
      // It does not: the notice stands on the row below, and the cursor waits after the prompt.
      {"below the prompt", "n s i", "123456789", kMessageArea, 15, 9,
       "Maximum Miller index for simulation? ", 16, 9, 46},
      {"below the test index prompt", "n i i", "999999", kMessageArea, 15, 11,
       "Maximum Miller index to test? ", 16, 11, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string keys = std::string(c.keys) + " " + c.refused + "<Enter>";
    const std::string prompt = c.prompt;
    const SessionResult waiting = RunSession(c.keys);
    const SessionResult refused = RunSession(keys);
    ASSERT_EQ(refused.status, 3);
    EXPECT_EQ(refused.At(c.notice_row, c.notice_column, 15), "Redo from start") << refused.text;
    EXPECT_EQ(refused.At(c.row, c.prompt_column, prompt.size()), prompt) << refused.text;
    EXPECT_TRUE(ShowsTypingCursor(refused.waiting, c.row, c.cursor_column));
    EXPECT_EQ(DifferenceOutside(waiting.fb, refused.fb, c.box), "");
    // The first key takes the notice away and starts the new line.
    const SessionResult again = RunSession(keys + "7");
    EXPECT_EQ(again.At(c.row, c.prompt_column, prompt.size() + 2), prompt + "7 ");
    EXPECT_TRUE(ShowsTypingCursor(again.waiting, c.row,
                                  c.prompt_column + static_cast<int>(prompt.size()) + 1));
    EXPECT_EQ(again.text.find("Redo"), std::string::npos);
    if (c.notice_row != c.row) {
      EXPECT_EQ(again.Row(c.notice_row), waiting.Row(c.notice_row));
    }
  }
}

// A prompt that leaves no room after it, anywhere in either box: the notice takes the next row
// of the box (the one above at its foot), inside the box, and what it covers comes back with the
// first key.
TEST(LineInput, RefusalBesideALongPromptGivesBackWhatItCovered) {
  struct Case {
    const char* name;
    int row;
    int column;
    const char* prompt;
    int notice_row;
    int notice_column;
  };
  const Case cases[] = {
      {"the message area", 15, 9, "Maximum Miller index for simulation? ", 16, 9},
      {"the foot of the message area", 18, 9, "Maximum Miller index for simulation? ", 17, 9},
      {"the foot of the data panel", 28, 3, "A question as long as the panel is wide? ", 27, 3},
      {"a prompt far to the right", 20, 45, "N? ", 21, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer before;
    // Text on the rows around the prompt, which the notice may cover for a while.
    for (const int row : {c.row - 1, c.row + 1})
      before.WriteText(row, 2, kTextColour, std::string(52, '#'));
    const auto run = [&](std::vector<std::string> keys) {
      HeadlessPlatform platform(std::move(keys), "printer.pcl");
      Framebuffer fb = before;
      Screen screen{platform, fb};
      try {
        InputInteger(screen, c.row, c.column, c.prompt);
      } catch (const RunEnded&) {
      }
      return fb;
    };
    const auto row_of = [](const Framebuffer& fb, int row) {
      return ScreenTextDump(fb).substr(static_cast<size_t>(row - 1) * 81, 80);
    };
    const Framebuffer waiting = run({});
    const Framebuffer refused = run({"x", kKeyEnter});
    const std::string prompt = c.prompt;
    EXPECT_EQ(row_of(refused, c.row).substr(static_cast<size_t>(c.column - 1), prompt.size()),
              prompt);
    EXPECT_EQ(row_of(refused, c.notice_row).substr(static_cast<size_t>(c.notice_column - 1), 15),
              "Redo from start");
    EXPECT_LE(c.notice_column + 14, kLastColumnInBoxes);
    EXPECT_EQ(row_of(refused, c.row), row_of(waiting, c.row));
    // The first key takes the notice away and gives back the covered cells, pixel for pixel.
    const Framebuffer again = run({"x", kKeyEnter, "7"});
    for (int y = 0; y < kScreenHeight; ++y) {
      const bool typed_row = y / kCellHeight == c.row - 1;
      for (int x = 0; x < kScreenWidth && !typed_row; ++x) {
        ASSERT_EQ(again.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
      }
    }
  }
}

// A visual bell flashes the picture that was presented last: that must be the screen as it stands.
TEST(Bell, SoundsWithTheCurrentPictureShown) {
  const char* kSimulation = "n s i 1<Enter> 1<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter> 0<Enter>";
  struct Case {
    const char* name;
    std::string keys;
    size_t bells;
  };
  const Case cases[] = {
      {"the end of a simulation", kSimulation, 1},
      {"a line typed beyond the box", "n s i 1234567890123", 4},
      {"a key that moves no spot cursor", std::string(kSimulation) + " n n y x q", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionResult r = RunSession(c.keys);
    EXPECT_EQ(static_cast<size_t>(std::count(r.events.begin(), r.events.end(), "bell")), c.bells)
        << r.text;
    EXPECT_EQ(r.stale_bells, 0);
  }
}

}  // namespace
