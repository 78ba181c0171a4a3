// Fuzz harness of the material file reader: an accepted file is complete and consistent, and
// what is written from it is read back with the same structure.
#include <string>

#include "fuzz_check.h"
#include "materials/material_file.h"

using namespace backlaue;

namespace {

// Parses the input as a whole material file, checks that the counts and values in it agree, then
// writes it out and parses it again. The first broken rule aborts the run through FuzzCheck, so
// later checks may rely on earlier ones; a refused input simply ends the call.
void CheckContents(const MaterialFileContents& m) {
  FuzzCheck(!m.atomic_numbers.empty() && m.atom_count >= 1, "no kind or no atom");
  FuzzCheck(m.atomic_numbers.size() == m.atoms_per_kind.size(),
            "kinds and counts differ in number");
  int sum = 0;
  for (const int16_t n : m.atoms_per_kind) {
    // Without this, counts of 3 and -1 would pass as a sum of 2.
    FuzzCheck(n >= 0, "a negative count of atoms");
    sum += n;
  }
  FuzzCheck(sum == m.atom_count, "the atom count is not the sum of the kinds");
  // atom_count is at least 1 here, so the cast cannot wrap; counts of 2 and 1 need three triples.
  FuzzCheck(m.coordinates.size() == static_cast<size_t>(m.atom_count), "not one triple per atom");
  for (const auto& xyz : m.coordinates)
    FuzzCheck(AllFinite(xyz), "a coordinate that is not finite");
  FuzzCheck(std::isfinite(m.temperature_coefficient), "a coefficient that is not finite");
  for (const float mu : m.mass_absorption)
    FuzzCheck(std::isfinite(mu) && mu > 0.0f, "an absorption not positive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  const auto header = ParseMaterialHeader(text);
  const auto contents = ParseMaterialFile(text);
  if (!contents) return 0;
  // Checked in this direction only: a header may parse although the file as a whole is refused.
  FuzzCheck(header.has_value(), "a file is read whose header is not");
  FuzzCheck(header->atom_count == contents->atom_count &&
                header->kind_count == static_cast<int16_t>(contents->atomic_numbers.size()),
            "the header and the file disagree");
  CheckContents(*contents);
  const auto again = ParseMaterialFile(MaterialFileText(*contents));
  FuzzCheck(again.has_value(), "a written material is not read back");
  FuzzCheck(again->atomic_numbers == contents->atomic_numbers &&
                again->atoms_per_kind == contents->atoms_per_kind,
            "the kinds change when written and read");
  return 0;
}
