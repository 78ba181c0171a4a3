// Fuzz harness of the film image's HDF5 and NeXus reader, its stacks read as frames.
#include "film_fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFilmFormat(data, size, true, "film.h5");
}
