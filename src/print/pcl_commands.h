// The PCL commands of the printed pages, written to a printer stream.
#pragma once

#include "print/printer_stream.h"

namespace backlaue {

inline constexpr unsigned char kEscape = 27;
inline constexpr unsigned char kDegreeSign = 248;  // in the PC-8 symbol set

// ESC ( 1 0 U: the PC-8 symbol set.
void SelectPc8SymbolSet(PrinterStream& out);
// ESC * p n X and ESC * p n Y: cursor to dot column or dot row n.
void CursorColumn(PrinterStream& out, int x);
void CursorRow(PrinterStream& out, int y);
// Cursor column x, then row y.
void MoveCursor(PrinterStream& out, int x, int y);
// ESC * c n A, ESC * c n B, ESC * c 0 P: rectangle width, height, black fill at the cursor.
void RectangleWidth(PrinterStream& out, int width);
void RectangleHeight(PrinterStream& out, int height);
void FillRectangle(PrinterStream& out);
// The five commands of a filled dot rectangle with its upper-left corner at (x, y).
void DotRectangle(PrinterStream& out, int x, int y, int width, int height);
// ESC ( s, zone, n, zone, V: primary font height in points.
void FontHeight(PrinterStream& out, int points);
// ESC & l 0 H and a new line: the page is ejected.
void EjectPage(PrinterStream& out);

}  // namespace backlaue
