// Fuzz harness of the last-crystal reader: what it accepts is a definition the program can use,
// and a possible cell that is written is read back.
#include <string>

#include "crystal/last_crystal.h"
#include "fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto crystal = ParseLastCrystal(InputText(data, size));
  if (!crystal) return 0;
  FuzzCheck(LatticeAllowed(crystal->system, crystal->lattice), "lattice code not allowed");
  FuzzCheck(
      AllFinite(crystal->lengths) && AllFinite(crystal->angles) && std::isfinite(crystal->distance),
      "a value that is not finite");
  if (!CellIsPossible(*crystal)) return 0;
  // The dialogues write a possible cell; the next start must be able to read it.
  const std::string written = FormatLastCrystal(*crystal);
  const auto again = ParseLastCrystal(written);
  FuzzCheck(again.has_value(), "a written crystal is not read back");
  FuzzCheck(again->system == crystal->system && again->lattice == crystal->lattice,
            "the codes change when written and read");
  FuzzCheck(FormatLastCrystal(*again) == written, "the written form changes when read and written");
  return 0;
}
