// Fuzz harness of the picture reader (p1w.ima, p2w.ima): any text plots at most its count of
// pixels, in the picture colour only, and never outside the screen.
#include <bit>
#include <cstring>

#include "fuzz_check.h"
#include "ui/frame_picture.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the count, up to the larger of the two pictures and past it.
  const size_t count = (static_cast<size_t>(data[0]) << 8 | data[1]) % (kFramePictureCount + 100);
  // One frame buffer for every input, cleared each time: making one is most of the run.
  static Framebuffer fb;
  fb.Clear();
  PlotPictureText(fb, InputText(data + 2, size - 2), count);
  // Eight pixels at a time: each byte must be 0 or 3, and the low bits count the 3s.
  constexpr uint64_t kLow = 0x0101010101010101u;
  const uint8_t* pixels = fb.pixels();
  size_t plotted = 0;
  for (size_t i = 0; i < static_cast<size_t>(kScreenWidth) * kScreenHeight; i += 8) {
    uint64_t word;
    std::memcpy(&word, pixels + i, sizeof word);
    FuzzCheck((word & ~(3 * kLow)) == 0 && (word & kLow) == ((word >> 1) & kLow),
              "a pixel in a colour the picture does not use");
    plotted += static_cast<size_t>(std::popcount(word & kLow));
  }
  FuzzCheck(plotted <= count, "more pixels than the count");
  return 0;
}
