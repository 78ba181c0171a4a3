// Fuzz harness of the film image's JPEG 2000 reader (.jp2 boxes and bare codestreams).
#include "film_fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFilmFormat(data, size, false, "film.jp2");
}
