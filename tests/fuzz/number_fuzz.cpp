// Fuzz harness of the number parser of the line input and the data files: an accepted number is
// finite, blanks around it do not matter, and its decimal form is read back.
#include <string>

#include "core/files.h"
#include "core/number_form.h"
#include "fuzz_check.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = InputText(data, size);
  const auto value = ParseNumber(text);
  // The items of a data file go through the same parser.
  const auto items = ParseNumberItems(text, 16);
  if (items) {
    for (const double item : *items) FuzzCheck(std::isfinite(item), "an item that is not finite");
  }
  if (!value) return 0;
  FuzzCheck(std::isfinite(*value), "a number that is not finite");
  const auto padded = ParseNumber(" " + std::string(text) + "  ");
  FuzzCheck(padded.has_value() && *padded == *value, "blanks around a number change it");
  const float single = static_cast<float>(*value);
  if (!std::isfinite(single)) return 0;
  const std::string shown = DecimalForm(single);
  const auto back = ParseNumber(shown);
  FuzzCheck(back.has_value(), "the decimal form of a number is not a number");
  // Seven significant digits: the form is within half a unit of the seventh digit.
  FuzzCheck(std::fabs(*back - single) <= 5.000001e-7 * std::fabs(static_cast<double>(single)),
            "the decimal form is not the number");
  return 0;
}
