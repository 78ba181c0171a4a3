// Outside text in messages: what the quoting keeps, what it escapes, and where it cuts.
#include "core/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace backlaue;

namespace {

TEST(QuotedText, EscapesWhatATerminalWouldObeyAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "si.tif", "\"si.tif\""},
      {"empty", "", "\"\""},
      {"a title escape", "\x1b]0;owned\x07", "\"\\x1b]0;owned\\x07\""},
      {"a colour escape", "\x1b[31mred\x1b[0m", "\"\\x1b[31mred\\x1b[0m\""},
      {"a bell", "a\ab", "\"a\\x07b\""},
      {"line ends and a tab", "a\rb\nc\td", "\"a\\rb\\nc\\td\""},
      {"a NUL", std::string("a\0b", 3), "\"a\\x00b\""},
      {"DEL", "x\x7fy", "\"x\\x7fy\""},
      {"invalid UTF-8", "\xff\xfe", "\"\\xff\\xfe\""},
      {"a stray continuation byte", "a\x80", "\"a\\x80\""},
      {"a cut sequence", "a\xc3", "\"a\\xc3\""},
      {"an overlong slash", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"a surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},
      {"the C1 control CSI",
       "\xc2\x9b"
       "31m",
       "\"\\xc2\\x9b31m\""},
      {"a direction override", "abc\xe2\x80\xaetxt.exe", "\"abc\\xe2\\x80\\xaetxt.exe\""},
      {"a line separator", "a\xe2\x80\xa8z", "\"a\\xe2\\x80\\xa8z\""},
      {"letters of other scripts", "Kristall_\xc3\xa4\xc3\x9f_\xce\xb1.tif",
       "\"Kristall_\xc3\xa4\xc3\x9f_\xce\xb1.tif\""},
      {"four-byte characters", "\xf0\x9f\x94\xac", "\"\xf0\x9f\x94\xac\""},
      {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuotedText(c.text), c.quoted) << c.name;
    // Unquoted, the same escapes without the quotes; a double quote needs none.
    const std::string inner = c.quoted.substr(1, c.quoted.size() - 2);
    std::string unquoted;
    for (size_t i = 0; i < inner.size(); ++i) {
      if (inner.compare(i, 2, "\\\"") == 0) continue;  // drop the backslash of \"
      unquoted += inner[i];
    }
    EXPECT_EQ(PrintableText(c.text), unquoted) << c.name;
  }
}

TEST(QuotedText, CutsLongTextBetweenCharacters) {
  EXPECT_EQ(QuotedText("abcdef", 4), "\"abcd...\"");
  EXPECT_EQ(QuotedText("abcd", 4), "\"abcd\"");
  // Two-byte characters are never split: the third byte would cut the second character.
  EXPECT_EQ(QuotedText("\xc3\xa4\xc3\xb6\xc3\xbc", 3), "\"\xc3\xa4...\"");
  // An escaped byte counts as the one byte it stands for.
  EXPECT_EQ(QuotedText("\x1b\x1b\x1b", 2), "\"\\x1b\\x1b...\"");
  EXPECT_EQ(QuotedText(std::string(100, 'x'), kShownPieceBytes),
            "\"" + std::string(kShownPieceBytes, 'x') + "...\"");
}

}  // namespace
