// Fuzz harness of the reader of the Debye function table (debye.tem). The first byte chooses the
// entry asked for, out of the table's range now and then; the rest is the file.
#include "core/files.h"
#include "core/number_form.h"
#include "fuzz_check.h"
#include "materials/material_creation.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int entry = static_cast<int>(data[0]) - 40;
  const std::string_view text = InputText(data + 1, size - 1);
  const auto phi = ParseDebyeEntry(text, entry);
  if (!phi) return 0;
  FuzzCheck(entry >= 1 && entry <= kDebyeTableEntries, "an entry outside the table is read");
  FuzzCheck(std::isfinite(*phi), "a value that is not finite");
  // The entry is the entry-th number of the file; the ones before it are numbers but need not
  // fit single precision, since they are not used.
  const auto items = ParseNumberItems(text, static_cast<size_t>(entry));
  FuzzCheck(items && items->size() == static_cast<size_t>(entry) &&
                static_cast<float>(items->back()) == *phi,
            "the entry is not the entry-th number of the file");
  return 0;
}
