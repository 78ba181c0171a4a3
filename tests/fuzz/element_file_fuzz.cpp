// Fuzz harness of the element file reader, with and without the absorption coefficients.
#include "fuzz_check.h"
#include "materials/element_file.h"

using namespace backlaue;

namespace {

void CheckElement(const ElementData& e, bool with_absorption) {
  FuzzCheck(std::isfinite(e.edge_wavelength), "an edge that is not finite");
  FuzzCheck(AllFinite(e.scattering.data(), e.scattering.size()),
            "a scattering factor that is not finite");
  FuzzCheck(std::isfinite(e.atomic_weight) && e.atomic_weight > 0.0f,
            "an atomic weight not positive");
  for (const float mu : e.mass_absorption) {
    FuzzCheck(with_absorption ? std::isfinite(mu) && mu > 0.0f : mu == 0.0f,
              "an absorption read wrongly");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  const auto full = ParseElementFile(text, true);
  const auto loading = ParseElementFile(text, false);
  if (loading) CheckElement(*loading, false);
  if (!full) return 0;
  CheckElement(*full, true);
  // The loader of a material needs less of the file: whatever is whole is whole for it too.
  FuzzCheck(loading.has_value(), "a whole file is refused when only its start is needed");
  FuzzCheck(
      loading->atomic_weight == full->atomic_weight && loading->scattering == full->scattering,
      "the two readings differ");
  return 0;
}
