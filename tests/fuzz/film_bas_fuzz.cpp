// Fuzz harness of the Fuji BAS reader: the input is the text of the .inf file, a zero byte, and
// the bytes of the .img file.
#include <algorithm>
#include <string_view>

#include "film_fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* split = std::find(data, end, uint8_t{0});
  const std::string_view inf(reinterpret_cast<const char*>(data),
                             static_cast<size_t>(split - data));
  const std::span<const uint8_t> img(split == end ? end : split + 1, end);
  CheckFilmRead(DecodeBasScan(inf, img, "plate.img"));
  return 0;
}
