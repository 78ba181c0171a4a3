// Fuzz harness of the film image's MarCCD reader (a TIFF with its header hints).
#include "film_fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFilmFormat(data, size, true, "film.mccd");
}
