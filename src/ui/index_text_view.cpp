// The index text of a code written at the text cursor of the screen.
#include "ui/index_text_view.h"

#include "ui/index_text.h"

namespace backlaue {

namespace {
constexpr int kLastBlankColumn = 72;
}  // namespace

void WriteIndexText(Screen& screen, int32_t code, CrystalSystem system, int colour) {
  Write(screen, colour, IndexText(code, system));
  while (screen.fb.text_column() <= kLastBlankColumn) Write(screen, colour, " ");
}

void WriteIndexText(Screen& screen, int32_t code, CrystalSystem system) {
  WriteIndexText(screen, code, system, kTextColour);
}

}  // namespace backlaue
