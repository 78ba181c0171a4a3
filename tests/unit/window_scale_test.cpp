// The whole scale of the window: the largest that fits the display's usable area, never below 1.
#include "platform/window_scale.h"

#include <gtest/gtest.h>

using namespace backlaue;

namespace {

TEST(ChooseWindowScale, TakesTheLargestWholeScaleThatFits) {
  struct Case {
    PixelSize usable;
    PixelSize borders;
    int scale;  // by hand: min((w - bw) / 640, (h - bh) / 480), at least 1
  };
  const Case cases[] = {
      {{1024, 768}, {0, 0}, 1},   // 2x would be 1280 x 960
      {{1024, 740}, {2, 28}, 1},  // with a panel and a title bar
      {{1280, 960}, {0, 0}, 2},   // exactly 2x
      {{1280, 990}, {0, 30}, 2},  // 2x with its title bar, exactly
      {{1280, 989}, {0, 30}, 1},  // one row short
      {{1279, 1200}, {0, 0}, 1},  // one column short
      {{1920, 1040}, {0, 0}, 2},   {{2560, 1440}, {0, 0}, 3},
      {{2560, 1400}, {0, 0}, 2},   {{3840, 2160}, {0, 0}, 4},
      {{7680, 4320}, {0, 0}, 9},   {{640, 480}, {0, 0}, 1},
      {{600, 400}, {0, 0}, 1},  // smaller than the screen itself: 1x all the same
      {{0, 0}, {0, 0}, 1},         {{-5, 300}, {10, 10}, 1},
      {{1300, 1000}, {-4, -4}, 2},  // borders the window system could not tell count as none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseWindowScale(c.usable, c.borders), c.scale)
        << c.usable.width << " x " << c.usable.height << ", borders " << c.borders.width << " x "
        << c.borders.height;
  }
}

}  // namespace
