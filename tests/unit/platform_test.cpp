// Key scripts, the framebuffer's drawing, and the screen dumps read back from the pixels.
#include <gtest/gtest.h>

#include "platform/framebuffer.h"
#include "platform/headless/dumps.h"
#include "platform/headless/key_script.h"
#include "platform/keys.h"

using namespace backlaue;

namespace {

TEST(KeyScript, CharactersTokensCommentsAndWhiteSpace) {
  const auto keys =
      ParseKeyScript("ab c # a comment <Esc>\n<Enter><lt><hash><Space>\t<PgDn><End>x");
  ASSERT_TRUE(keys) << keys.error;
  const std::vector<std::string> expected{"a", "b", "c",      kKeyEnter, "<",
                                          "#", " ", kKeyPgDn, kKeyEnd,   "x"};
  EXPECT_EQ(*keys, expected);
  EXPECT_EQ(kKeyUp, std::string("\0H", 2));
  EXPECT_EQ(kKeyEnd[1], 79);
  for (const char* bad : {"<Foo>", "<Enter", "a < b", "<Shift+Tab>", "<Shift+Foo>"}) {
    EXPECT_FALSE(ParseKeyScript(bad)) << bad;
  }
  // The arrows with Shift, which the film view tells from the arrows alone.
  const auto shifted = ParseKeyScript("<Shift+Left><Left><Shift+Right><Shift+Up><Shift+Down>");
  ASSERT_TRUE(shifted) << shifted.error;
  const std::vector<std::string> arrows{kKeyShiftLeft, kKeyLeft, kKeyShiftRight, kKeyShiftUp,
                                        kKeyShiftDown};
  EXPECT_EQ(*shifted, arrows);
  for (size_t i = 0; i < arrows.size(); ++i) {
    for (size_t j = i + 1; j < arrows.size(); ++j) EXPECT_NE(arrows[i], arrows[j]);
  }
}

TEST(ScreenDump, ReadsTextBackFromThePixels) {
  Framebuffer fb;
  fb.Fill(0, 0, 639, 479, 10);
  fb.WriteText(1, 1, 10, "Hello, {100} -.5");
  fb.WriteText(30, 78, 15, "xyz");  // the last cells of the screen; "z" would be column 80
  fb.WriteText(2, 80, 15, "AB");    // nothing beyond column 80 is drawn
  const std::string text = ScreenTextDump(fb);
  const std::string colours = ScreenColoursDump(fb);
  ASSERT_EQ(text.size(), 30u * 81u);
  EXPECT_EQ(text.substr(0, 16), "Hello, {100} -.5");
  EXPECT_EQ(text.substr(16, 64), std::string(64, ' '));  // cyan background cells are no text
  EXPECT_EQ(text.substr(29 * 81 + 77, 3), "xyz");
  EXPECT_EQ(text.substr(81 + 79, 1), "A");
  EXPECT_EQ(colours.substr(0, 8), "aaaaaa.a");
  EXPECT_EQ(colours.substr(29 * 81 + 77, 3), "fff");
  // A cell with a second colour in it shows no character.
  fb.SetPixel(0, 0, 3);
  EXPECT_EQ(ScreenTextDump(fb)[0], ' ');
}

TEST(Framebuffer, ExclusiveOrImageDrawnTwiceRestoresTheScreen) {
  Framebuffer fb;
  fb.Fill(10, 10, 30, 30, 7);
  fb.SetPixel(12, 12, 15);
  const Framebuffer before = fb;
  PixelImage cross{3, 3, {0, 10, 0, 10, 10, 10, 0, 10, 0}};
  fb.XorImage(11, 11, cross);
  EXPECT_EQ(fb.GetPixel(12, 12), 15 ^ 10);
  EXPECT_EQ(fb.GetPixel(11, 11), 7);
  fb.XorImage(11, 11, cross);
  EXPECT_TRUE(std::equal(fb.pixels(),
                         fb.pixels() + static_cast<std::ptrdiff_t>(kScreenWidth) * kScreenHeight,
                         before.pixels()));
  fb.XorImage(638, 478, cross);  // clipped at the edge, no fault
  EXPECT_EQ(fb.GetPixel(639, 478), 10);
}

}  // namespace
