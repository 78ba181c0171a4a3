// The fixed-layout screen form of an index code (three-index and hexagonal four-index forms).
#include "ui/index_text.h"

#include <array>

#include "core/number_form.h"
#include "crystal/crystal.h"
#include "crystal/index_code.h"
#include "identify/search_types.h"

namespace backlaue {

namespace {
// Prefix of an index by the tens digit of its code field (0-3 positive, 5-8 negative); the units
// digit follows it. The hexagonal l column is one character narrower because the inserted index
// brings its own trailing blank.
constexpr std::array<const char*, 10> kPrefix = {"  ", "  1", "  2", "  3", "",
                                                 " -", " -1", " -2", " -3", ""};
constexpr std::array<const char*, 10> kHexagonalLPrefix = {" ", " 1", " 2", " 3", "",
                                                           "-", "-1", "-2", "-3", ""};
}  // namespace

std::string IndexText(int32_t code, CrystalSystem system) {
  // Six digits t u of h, k and l after the leading 1 of the code.
  const std::array<int, 6> digit = IndexCodeDigits(code);
  auto field = [&](int index, const std::array<const char*, 10>& prefix) {
    const int t = digit[static_cast<size_t>(index) * 2];
    const int u = digit[static_cast<size_t>(index) * 2 + 1];
    return std::string(prefix[static_cast<size_t>(t)]) + static_cast<char>('0' + u);
  };
  std::string text = field(0, kPrefix) + field(1, kPrefix);
  if (system == CrystalSystem::kHexagonal) {
    const math::Vec3f hkl = DecodeIndexCode(code);
    text += " " + NumberForm(-(hkl[0] + hkl[1]));
    text += field(2, kHexagonalLPrefix);
  } else {
    text += field(2, kPrefix);
  }
  return text;
}

}  // namespace backlaue
