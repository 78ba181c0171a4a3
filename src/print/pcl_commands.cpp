// PCL commands: symbol set, cursor, rectangles, font height, page eject.
#include "print/pcl_commands.h"

namespace backlaue {

namespace {
// ESC, the two characters naming the command, the value in print form, the terminator.
void ValueCommand(PrinterStream& out, char parameter, char group, int value, char terminator) {
  // The value must not be negative for an absolute cursor move: PCL takes a signed number in ESC *
  // p as a move relative to the current position.
  out.Char(kEscape);
  out.Char(static_cast<unsigned char>(parameter));
  out.Char(static_cast<unsigned char>(group));
  out.Number(static_cast<float>(value));
  out.Char(static_cast<unsigned char>(terminator));
}
}  // namespace

void SelectPc8SymbolSet(PrinterStream& out) {
  // The choice stays in force for the text that follows, so it must precede any use of
  // kDegreeSign.
  out.Char(kEscape);
  out.String("(10U");
}

void CursorColumn(PrinterStream& out, int x) { ValueCommand(out, '*', 'p', x, 'X'); }
void CursorRow(PrinterStream& out, int y) { ValueCommand(out, '*', 'p', y, 'Y'); }

void MoveCursor(PrinterStream& out, int x, int y) {
  CursorColumn(out, x);
  CursorRow(out, y);
}

void RectangleWidth(PrinterStream& out, int width) { ValueCommand(out, '*', 'c', width, 'A'); }
void RectangleHeight(PrinterStream& out, int height) { ValueCommand(out, '*', 'c', height, 'B'); }

void FillRectangle(PrinterStream& out) {
  out.Char(kEscape);
  out.String("*c0P");
}

void DotRectangle(PrinterStream& out, int x, int y, int width, int height) {
  // The fill uses the cursor, width and height last set, so it must come after them. Setting all
  // of these for each rectangle keeps it independent of the one before.
  MoveCursor(out, x, y);
  RectangleWidth(out, width);
  RectangleHeight(out, height);
  FillRectangle(out);
}

void FontHeight(PrinterStream& out, int points) {
  out.Char(kEscape);
  out.String("(s");
  out.NextZone();
  out.Number(static_cast<float>(points));
  out.NextZone();
  out.Char('V');
}

void EjectPage(PrinterStream& out) {
  out.Char(kEscape);
  out.String("&l0H");
  // The new line falls after the eject and leaves no mark, so ReadPcl does not count another page
  // for it.
  out.NewLine();
}

}  // namespace backlaue
