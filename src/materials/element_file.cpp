// Reading the element files.
#include "materials/element_file.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"

namespace backlaue {

std::filesystem::path ElementFileName(int atomic_number) {
  return std::filesystem::path("ele") / ("e" + std::to_string(atomic_number) + ".ele");
}

std::optional<ElementData> ParseElementFile(std::string_view text, bool with_absorption) {
  // The item count is settled before parsing, so loading a material accepts a file that ends after
  // the atomic weight.
  const size_t needed = with_absorption ? kElementValues : kElementValuesForLoading;
  const auto values = ParseNumberItems(text, needed);
  if (!values || values->size() < needed) return std::nullopt;
  std::vector<float> v;
  for (double value : *values) {
    const float f = static_cast<float>(value);
    // A number such as 1e39 is finite as a double but too large for a float, so the test has to
    // follow the narrowing.
    if (!std::isfinite(f)) return std::nullopt;
    v.push_back(f);
  }
  ElementData element;
  // The file has no labels, so position alone gives meaning: index 0 is the edge, 1 to 56 the
  // scattering factors, 57 the weight, 58 to 81 the absorption.
  size_t i = 0;
  element.edge_wavelength = v[i++];
  for (float& f0 : element.scattering) f0 = v[i++];
  element.atomic_weight = v[i++];
  if (!(element.atomic_weight > 0.0f)) return std::nullopt;
  if (with_absorption) {
    for (float& mu : element.mass_absorption) {
      mu = v[i++];
      if (!(mu > 0.0f)) return std::nullopt;
    }
  }
  return element;
}

Result<ElementData> LoadElementFile(const DataPaths& paths, int atomic_number,
                                    bool with_absorption) {
  const std::filesystem::path file = DataPath(paths, ElementFileName(atomic_number));
  const auto text = ReadBoundedFile(file, kElementFileBytes);
  // A read failure is passed on unchanged, which keeps an unreadable file distinct from a damaged
  // one.
  if (!text) return text.failure();
  auto element = ParseElementFile(*text, with_absorption);
  if (!element)
    return Error{ErrorKind::kDamaged, QuotedText(file.string()) + " is no element file"};
  return *element;
}

}  // namespace backlaue
