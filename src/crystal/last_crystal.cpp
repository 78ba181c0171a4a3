// Reading, writing and checking the crystal definition kept in XTALULT.ORN.
#include "crystal/last_crystal.h"

#include <cmath>

#include "core/angles.h"
#include "core/files.h"
#include "core/number_form.h"

namespace backlaue {

bool LatticeAllowed(CrystalSystem system, BravaisLattice lattice) {
  const int code = CodeOf(lattice);
  switch (system) {
    case CrystalSystem::kCubic:
      return code >= 1 && code <= 3;
    case CrystalSystem::kTetragonal:
      return code == 1 || code == 2;
    case CrystalSystem::kOrthorhombic:
      return code >= 1 && code <= 6;
    case CrystalSystem::kMonoclinic:
      return code == 1 || (code >= 4 && code <= 6);
    case CrystalSystem::kHexagonal:
      return code == 1 || code == 7;
    case CrystalSystem::kRhombohedral:
    case CrystalSystem::kTriclinic:
      return code == 1;
    default:
      return false;
  }
}

bool CellIsPossible(const CrystalDefinition& crystal) {
  for (const float length : crystal.lengths) {
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
  }
  if (!(crystal.distance > 0.0f) || !std::isfinite(crystal.distance)) return false;
  // An angle between two cell edges lies strictly between 0 and 180 degrees.
  for (const float angle : crystal.angles) {
    if (!(angle > 0.0f && angle < 180.0f)) return false;
  }
  // The volume of a cell is a b c sqrt(1 - cos^2 al - cos^2 bt - cos^2 g + 2 cos al cos bt cos g);
  // a term that is not positive describes no cell.
  const double cg = std::cos(crystal.angles[0] * kDegToRad);
  const double cb = std::cos(crystal.angles[1] * kDegToRad);
  const double ca = std::cos(crystal.angles[2] * kDegToRad);
  return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > 1e-9;
}

std::optional<CrystalDefinition> ParseLastCrystal(std::string_view text) {
  const auto values = ParseNumberItems(text, 9);
  if (!values || values->size() < 9) return std::nullopt;
  const auto& v = *values;
  if (std::fabs(v[0]) > 32767 || std::fabs(v[1]) > 32767) return std::nullopt;
  CrystalDefinition crystal;
  // Any 16-bit code is a value of the enums; LatticeAllowed refuses those that name nothing.
  crystal.system = static_cast<CrystalSystem>(static_cast<int16_t>(std::nearbyint(v[0])));
  crystal.lattice = static_cast<BravaisLattice>(static_cast<int16_t>(std::nearbyint(v[1])));
  if (!LatticeAllowed(crystal.system, crystal.lattice)) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    crystal.lengths[i] = static_cast<float>(v[2 + i]);
    crystal.angles[i] = static_cast<float>(v[5 + i]);
  }
  crystal.distance = static_cast<float>(v[8]);
  // A value beyond single precision does not fit the record: the file is not read.
  for (const float value :
       {crystal.lengths[0], crystal.lengths[1], crystal.lengths[2], crystal.angles[0],
        crystal.angles[1], crystal.angles[2], crystal.distance}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return crystal;
}

std::string FormatLastCrystal(const CrystalDefinition& crystal) {
  std::string line =
      std::to_string(CodeOf(crystal.system)) + "," + std::to_string(CodeOf(crystal.lattice));
  for (const float length : crystal.lengths) line += "," + DecimalForm(length);
  for (const float angle : crystal.angles) line += "," + DecimalForm(angle);
  line += "," + DecimalForm(crystal.distance) + "\r\n";
  return line;
}

std::optional<CrystalDefinition> ReadLastCrystal(const DataPaths& paths) {
  const auto text = ReadBoundedFile(DataPath(paths, kLastCrystalFile), kLastCrystalBytes);
  if (!text) return std::nullopt;
  return ParseLastCrystal(*text);
}

bool WriteLastCrystal(const DataPaths& paths, const CrystalDefinition& crystal) {
  return WriteFileAtomically(WorkPath(paths, kLastCrystalFile), FormatLastCrystal(crystal)).ok();
}

}  // namespace backlaue
