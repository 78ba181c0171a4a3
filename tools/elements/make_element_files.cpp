// Writes the element files ele/e1.ele .. ele/e92.ele from the xraylib tables.
//
// Each file holds, in the order the program reads them: the K absorption-edge wavelength in
// angstroms, the atomic scattering factor f0 in tenths of an electron at the 56 points of the
// scattering grid, the atomic weight, and the total mass attenuation coefficient in cm^2/g at the
// 24 wavelengths of the absorption table.
//
// usage: make_element_files OUTDIR   (writes OUTDIR/ele/e<Z>.ele)
#include <xraylib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/number_form.h"
#include "data_text.h"
#include "simulation/constant_tables.h"

using namespace backlaue;

namespace {

// h c in keV angstrom, the conversion of photon energy and wavelength.
constexpr double kKevAngstrom = 12.39842;
constexpr int kLastElement = 92;

// The decimal value that a table constant stands for (.01 rather than the nearest float).
double DecimalValue(float table_value) { return ParseNumber(DecimalForm(table_value)).value(); }

bool Check(xrl_error* error, int z, const char* what) {
  if (error == nullptr) return true;
  std::cerr << "xraylib: " << what << " of Z=" << z << ": " << error->message << "\n";
  xrl_error_free(error);
  return false;
}

bool ElementValues(int z, std::vector<double>& edge, std::vector<double>& f0,
                   std::vector<double>& weight, std::vector<double>& attenuation) {
  xrl_error* error = nullptr;
  const double edge_kev = EdgeEnergy(z, K_SHELL, &error);
  if (!Check(error, z, "K edge")) return false;
  edge = {kKevAngstrom / edge_kev};

  // xraylib takes the momentum transfer sin(theta)/lambda of the Bragg angle theta, in 1/angstrom,
  // the abscissa of the scattering grid itself.
  f0.clear();
  for (float s : kScatteringGrid) {
    const double value = FF_Rayl(z, DecimalValue(s), &error);
    if (!Check(error, z, "f0")) return false;
    f0.push_back(10.0 * value);  // tenths of an electron, the unit of the dispersion table
  }

  const double atomic_weight = AtomicWeight(z, &error);
  if (!Check(error, z, "atomic weight")) return false;
  weight = {atomic_weight};

  attenuation.clear();
  for (float wavelength : kAbsorptionWavelengths) {
    const double mu = CS_Total(z, kKevAngstrom / DecimalValue(wavelength), &error);
    if (!Check(error, z, "attenuation")) return false;
    attenuation.push_back(mu);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_element_files OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "ele";
  std::filesystem::create_directories(dir);
  for (int z = 1; z <= kLastElement; ++z) {
    std::vector<double> edge, f0, weight, attenuation;
    if (!ElementValues(z, edge, f0, weight, attenuation)) return 1;
    const std::string text = NumberLines(edge, 1) + NumberLines(f0, 8) + NumberLines(weight, 1) +
                             NumberLines(attenuation, 8);
    if (!WriteDataFile(dir / ("e" + std::to_string(z) + ".ele"), text)) return 1;
  }
  return 0;
}
