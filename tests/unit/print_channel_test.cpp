// Tests of the printer channel's byte stream and of the PCL commands written to it.
#include <gtest/gtest.h>

#include <functional>

#include "print/pcl_commands.h"
#include "print/printer_stream.h"

using namespace backlaue;

namespace {

using Items = std::function<void(PrinterStream&)>;

// The column is the one reached after all items, counted from 0 at the start of a line. It is
// checked apart from the bytes because the next zone move depends on it.
struct ChannelCase {
  const char* name;
  Items items;
  std::string expected;
  size_t column;
};

std::string Blanks(size_t n) { return std::string(n, ' '); }

// Expected bytes written by hand from the channel rules: print form with a leading blank or "-"
// and a trailing blank; zones of 14 columns from the start of the line; CR LF ends a line.
TEST(PrinterStream, ItemsGiveTheirBytes) {
  const std::vector<ChannelCase> cases = {
      {"whole number", [](PrinterStream& s) { s.Number(299); }, " 299 ", 5},
      {"negative number", [](PrinterStream& s) { s.Number(-5); }, "-5 ", 3},
      {"fraction without leading zero", [](PrinterStream& s) { s.Number(0.5f); }, " .5 ", 4},
      {"seven digits", [](PrinterStream& s) { s.Number(4.05f); }, " 4.05 ", 6},
      {"label and number",
       [](PrinterStream& s) {
         // The label takes 12 columns and the number 6, with its leading and trailing blank, which
         // gives 18.
         s.String("Parameter a=");
         s.Number(4.05f);
       },
       "Parameter a= 4.05 ", 18},
      {"character", [](PrinterStream& s) { s.Char(248); }, "\xf8", 1},
      {"new line",
       [](PrinterStream& s) {
         s.String("ab");
         s.NewLine();
       },
       "ab\r\n", 0},
      {"zone from inside the first zone",
       [](PrinterStream& s) {
         s.String("abc");
         s.NextZone();
       },
       "abc" + Blanks(11), 14},
      {"zone at the start of a line moves a whole zone", [](PrinterStream& s) { s.NextZone(); },
       Blanks(14), 14},
      {"zone at a zone start moves to the next one",
       [](PrinterStream& s) {
         // Column 14 is already a zone start, and the move still goes on to 28, so a zone move
         // always writes at least one blank.
         s.String(Blanks(14));
         s.NextZone();
       },
       Blanks(28), 28},
      {"zone counted on a long line",
       [](PrinterStream& s) {
         // Zones start at multiples of 14 with no limit at a page width: from column 100 the next
         // one is 112, hence 12 blanks.
         s.String(std::string(100, 'x'));
         s.NextZone();
       },
       std::string(100, 'x') + Blanks(12), 112},
      {"zone counted from the start of the current line",
       [](PrinterStream& s) {
         // The 20 columns of the first line must not count. After the new line the "x" ends at
         // column 1, so 13 blanks lead to 14.
         s.String(std::string(20, 'x'));
         s.NewLine();
         s.String("x");
         s.NextZone();
       },
       std::string(20, 'x') + "\r\nx" + Blanks(13), 14},
      {"escape counts as a column",
       [](PrinterStream& s) {
         // The escape and "(s" make 3 columns, 11 blanks lead to 14, " 20 " ends at 18, 10 blanks
         // lead to 28 and "V" ends at 29. This is the same pattern that FontHeight writes below.
         s.Char(27);
         s.String("(s");
         s.NextZone();
         s.Number(20);
         s.NextZone();
         s.Char('V');
       },
       "\x1b(s" + Blanks(11) + " 20 " + Blanks(10) + "V", 29},
  };
  for (const ChannelCase& c : cases) {
    // A fresh stream for each case, so that every count starts from column 0 with no bytes left
    // over.
    PrinterStream stream;
    c.items(stream);
    EXPECT_EQ(stream.bytes(), c.expected) << c.name;
    EXPECT_EQ(stream.column(), c.column) << c.name;
  }
}

TEST(PclCommands, CommandsGiveTheirBytes) {
  // Numbers keep their blanks inside the commands, and these count as columns. The dot rectangle
  // adds up as 9 + 9 for the cursor, 10 and 7 for width and height and 5 for the fill, 40 in all.
  const std::vector<ChannelCase> cases = {
      {"PC-8 symbol set", SelectPc8SymbolSet, "\x1b(10U", 5},
      {"cursor column 299 (the example of the command table)",
       [](PrinterStream& s) { CursorColumn(s, 299); }, "\x1b*p 299 X", 9},
      {"cursor row", [](PrinterStream& s) { CursorRow(s, 1746); }, "\x1b*p 1746 Y", 10},
      {"dot rectangle", [](PrinterStream& s) { DotRectangle(s, 299, 299, 1086, 1); },
       "\x1b*p 299 X\x1b*p 299 Y\x1b*c 1086 A\x1b*c 1 B\x1b*c0P", 40},
      {"font height at the start of a line", [](PrinterStream& s) { FontHeight(s, 15); },
       "\x1b(s" + Blanks(11) + " 15 " + Blanks(10) + "V", 29},
      {"font height after 30 columns",
       [](PrinterStream& s) {
         // The blanks inside the font command depend on where the line stands: from column 33
         // after "(s" only 9 are needed to reach 42, where the command at the start of a line
         // needs 11.
         s.String(std::string(30, 'x'));
         FontHeight(s, 20);
       },
       std::string(30, 'x') + "\x1b(s" + Blanks(9) + " 20 " + Blanks(10) + "V", 57},
      {"page eject", EjectPage, "\x1b&l0H\r\n", 0},
  };
  for (const ChannelCase& c : cases) {
    // The commands go through the same stream as text, so their columns are checked too: a command
    // that miscounts would shift the next zone move.
    PrinterStream stream;
    c.items(stream);
    EXPECT_EQ(stream.bytes(), c.expected) << c.name;
    EXPECT_EQ(stream.column(), c.column) << c.name;
  }
}

}  // namespace
