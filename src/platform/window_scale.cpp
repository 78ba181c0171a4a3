// The whole scale at which the window shows the 640 x 480 screen on a display.
#include "platform/window_scale.h"

#include <algorithm>

#include "platform/framebuffer.h"

namespace backlaue {

int ChooseWindowScale(PixelSize usable, PixelSize borders) {
  const int width = usable.width - std::max(borders.width, 0);
  const int height = usable.height - std::max(borders.height, 0);
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

}  // namespace backlaue
