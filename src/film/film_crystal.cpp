// The crystal that the film view takes in its window: a last-crystal file, or its nine values
// typed.
#include "film/film_crystal.h"

#include <cmath>
#include <optional>

#include "core/number_form.h"
#include "crystal/last_crystal.h"
#include "image/film_files.h"
#include "image/film_numbers.h"

namespace {

FilmResult<CrystalDefinition> Checked(std::optional<CrystalDefinition> crystal, const std::string& what) {
  using Result = FilmResult<CrystalDefinition>;
  if (!crystal) return Result::Fail(what + " holds no crystal: nine values system,lattice,a,b,c,gamma,beta,alpha,distance");
  if (!CellIsPossible(*crystal)) return Result::Fail(what + ": no such cell (lengths, angles and distance of a real cell)");
  return Result::Ok(*crystal);
}

}  // namespace

FilmResult<CrystalDefinition> FilmCrystalOfFile(const std::filesystem::path& path) {
  const auto text = ReadBoundedFilmFile(path, kLastCrystalBytes);
  if (!text) return FilmResult<CrystalDefinition>::Fail(text.error);
  return Checked(ParseLastCrystal(*text), QuotedName(path.string()));
}

FilmResult<CrystalDefinition> FilmCrystalOfText(std::string_view typed) {
  typed = TrimFilmText(typed);
  if (typed.empty()) return FilmResult<CrystalDefinition>::Fail("No crystal typed");
  // Text that is all numbers is the values; anything else names a file.
  const auto items = ParseNumberItems(typed, 10);
  if (!items) return FilmCrystalOfFile(std::filesystem::path(typed));
  // Exactly nine values, the two codes whole numbers: a tenth is a typing error, not one to drop.
  if (items->size() != 9 || (*items)[0] != std::floor((*items)[0]) || (*items)[1] != std::floor((*items)[1])) {
    return FilmResult<CrystalDefinition>::Fail(
        "Type nine values system,lattice,a,b,c,gamma,beta,alpha,distance, or a file name");
  }
  return Checked(ParseLastCrystal(typed), "The values");
}
