// Fuzz harness of the film image readers (TIFF, PNG, JPEG): what they accept is an image of the
// size they say, within the limits, with no value that is not finite.
#include <cmath>
#include <span>

#include "fuzz_check.h"
#include "image/image_reader.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = ReadFilmImageFromMemory(std::span<const uint8_t>(data, size), "fuzz");
  if (!image) {
    FuzzCheck(!image.error.empty(), "a refusal without a reason");
    return 0;
  }
  FuzzCheck(image->width > 0 && image->height > 0, "an empty image accepted");
  FuzzCheck(image->width <= kMaxFilmSide && image->height <= kMaxFilmSide,
            "an image beyond the size limit");
  FuzzCheck(image->pixels.size() ==
                static_cast<size_t>(image->width) * static_cast<size_t>(image->height),
            "the pixel count differs from the size");
  FuzzCheck(AllFinite(image->pixels.data(), image->pixels.size()), "a pixel that is not finite");
  return 0;
}
