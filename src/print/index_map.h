// The printed index map: the Miller indices of every printed pixel in a rectangle digit font.
#pragma once

#include <cstdint>
#include <string>

#include "core/work_modes.h"
#include "print/printer_stream.h"
#include "simulation/levels.h"
#include "simulation/work_arrays.h"

namespace backlaue {

// Eight characters: a blank, "1" and three digit pairs (tens digit, plus 5 for a negative index;
// units digit) for h, k and l, read from the spot code.
std::string IndexLabel(int32_t code);

// A 3 x 1 dot bar over the glyph at (x, y) when m marks a negative index (m > 4).
void DrawOverbar(PrinterStream& out, int m, int x, int y);
// The glyph of digit u in its 3-dot box at pen column x, pixel origin row y, then the tens mark of
// m.
void DrawDigit(PrinterStream& out, int u, int m, int x, int y);

// The whole page as the bytes sent to the printer, ending with the page eject.
std::string PrintIndexMap(const WorkArrays& work, const PatternLevels& levels,
                          IntensityMode intensity_mode);

}  // namespace backlaue
