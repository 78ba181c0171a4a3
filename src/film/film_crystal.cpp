// The crystal that the film view takes in its window: a last-crystal file, or its nine values
// typed.
#include "film/film_crystal.h"

#include <cmath>
#include <optional>

#include "core/files.h"
#include "core/number_form.h"
#include "core/quoted_text.h"
#include "crystal/last_crystal.h"

namespace backlaue {

namespace {

Result<CrystalDefinition> Checked(std::optional<CrystalDefinition> crystal,
                                  const std::string& what) {
  if (!crystal)
    return Error{
        ErrorKind::kBadInput,
        what + " holds no crystal: nine values system,lattice,a,b,c,gamma,beta,alpha,distance"};
  if (!CellIsPossible(*crystal))
    return Error{ErrorKind::kBadInput,
                 what + ": no such cell (lengths, angles and distance of a real cell)"};
  return Result<CrystalDefinition>::Ok(*crystal);
}

}  // namespace

Result<CrystalDefinition> CrystalOfFile(const std::filesystem::path& path) {
  const auto text = ReadBoundedFile(path, kLastCrystalBytes);
  if (!text) return text.failure();
  return Checked(ParseLastCrystal(*text), QuotedText(path.string()));
}

Result<CrystalDefinition> CrystalOfText(std::string_view typed) {
  typed = TrimText(typed);
  if (typed.empty()) return Error{ErrorKind::kBadInput, "No crystal typed"};
  // Text that is all numbers is the values; anything else names a file.
  const auto items = ParseNumberItems(typed, 10);
  if (!items) return CrystalOfFile(std::filesystem::path(typed));
  // Exactly nine values, the two codes whole numbers: a tenth is a typing error, not one to drop.
  if (items->size() != 9 || (*items)[0] != std::floor((*items)[0]) ||
      (*items)[1] != std::floor((*items)[1])) {
    return Error{ErrorKind::kBadInput,
                 "Type nine values system,lattice,a,b,c,gamma,beta,alpha,distance, or a file name"};
  }
  return Checked(ParseLastCrystal(typed), "The values");
}

}  // namespace backlaue
