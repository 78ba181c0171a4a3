// Fuzz harness of the reader of the spectrum weights (fuenpel.pel).
#include "fuzz_check.h"
#include "materials/material_file.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto weights = ParseSpectrumWeights(InputText(data, size));
  if (weights)
    FuzzCheck(AllFinite(weights->data(), weights->size()), "a weight that is not finite");
  return 0;
}
