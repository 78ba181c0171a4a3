// The screen form of index codes, three- and four-index.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "identify/search_types.h"
#include "ui/index_text.h"
#include "ui/index_text_view.h"

using namespace backlaue;

namespace {

struct IndexTextCase {
  int h, k, l;
  CrystalSystem system;
  std::string text;  // worked out by hand from the column rules
};

TEST(IndexText, ColumnsOfThreeCharacters) {
  // Each index takes a leading space, a sign place and its digits, so one digit fills three
  // columns and two digits fill four: 12 -15 3 gives 4 + 4 + 3 characters. In the hexagonal rows
  // the third number is -(h + k), which for -12 3 15 is 9.
  const IndexTextCase cases[] = {
      {2, 0, 1, CrystalSystem::kCubic, "  2  0  1"},
      {-2, 0, 1, CrystalSystem::kCubic, " -2  0  1"},
      {1, -1, -3, CrystalSystem::kCubic, "  1 -1 -3"},
      {12, -15, 3, CrystalSystem::kOrthorhombic, "  12 -15  3"},
      {-39, 39, -20, CrystalSystem::kTriclinic, " -39  39 -20"},
      {1, 0, 0, CrystalSystem::kHexagonal, "  1  0 -1  0"},
      {-1, 1, 2, CrystalSystem::kHexagonal, " -1  1  0  2"},
      {2, 1, -4, CrystalSystem::kHexagonal, "  2  1 -3 -4"},
      {-12, 3, 15, CrystalSystem::kHexagonal, " -12  3  9  15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndexText(IndexCode(c.h, c.k, c.l), c.system), c.text)
        << c.h << " " << c.k << " " << c.l << " system " << CodeOf(c.system);
  }
}

// A device that is never asked for anything but drawing.
class SilentPlatform : public Platform {
 public:
  void Present(const Framebuffer&) override {}
  std::string PollKey() override { return ""; }
  // Throws instead of returning, so code that waits for a key ends the test rather than looping on
  // empty keys.
  std::string WaitKey(const Framebuffer&) override { throw RunEnded{3}; }
  void Bell() override {}
  void RunCommand(std::string_view) override {}
  std::unique_ptr<PrinterChannel> OpenPrinter() override { return nullptr; }
};

bool CellIsBlank(const Framebuffer& fb, int row, int column) {
  // Rows and columns count from 1 and pixels from 0, so row 6 covers y from 5 * kCellHeight up to,
  // but not including, 6 * kCellHeight.
  for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
    for (int x = (column - 1) * kCellWidth; x < column * kCellWidth; ++x) {
      if (fb.GetPixel(x, y) != 0) return false;
    }
  }
  return true;
}

TEST(WriteIndexText, BlanksUpToColumn72AndNoFurther) {
  SilentPlatform platform;
  Framebuffer fb;
  Screen screen{platform, fb};
  fb.WriteText(6, 58, kTextColour, std::string(23, 'X'));  // columns 58 to 80
  fb.SetTextCursor(6, 61);
  // The nine characters fill columns 61 to 69, with the 2 in column 63; blanks then replace the X
  // in columns 70 to 72, which leaves the cursor at 73.
  WriteIndexText(screen, IndexCode(2, 0, 1), CrystalSystem::kCubic);
  EXPECT_EQ(fb.text_column(), 73);
  EXPECT_FALSE(CellIsBlank(fb, 6, 60));  // before the cursor: untouched
  EXPECT_FALSE(CellIsBlank(fb, 6, 63));  // the digit 2
  for (int column = 70; column <= 72; ++column) EXPECT_TRUE(CellIsBlank(fb, 6, column)) << column;
  EXPECT_FALSE(CellIsBlank(fb, 6, 73));  // beyond the text field: untouched
}

}  // namespace
