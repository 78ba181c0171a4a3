// Writes fuenpel.pel: the 66 spectrum weights at the wavelengths 0.5 + j / 26 angstroms.
//
// A weight is the number of photons per unit wavelength of the continuum of a tungsten tube,
// Kramers' law N(lambda) ~ Z i (lambda / lambda_min - 1) / lambda^2 with lambda_min = h c / e V,
// times the fraction of those photons that the film's emulsion absorbs photoelectrically,
// (tau / mu) (1 - exp(-mu rho t)): an absorbed photon makes a grain developable whatever its
// energy, so the film counts photons. The emulsion is the NIST "Photographic Emulsion"
// (a silver bromide emulsion) with its density, and its coefficients come from xraylib. The
// weights are scaled so that the largest is 1. Tungsten's characteristic lines are not included:
// a Laue pattern is made by the continuum.
//
// usage: make_spectrum_weights OUTDIR [--voltage KV] [--thickness MICROMETRES]
#include <xraylib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "data_text.h"

using namespace backlaue;

namespace {

constexpr double kKevAngstrom = 12.39842;  // h c in keV angstrom
constexpr int kWeights = 66;
constexpr double kFirstWavelength = 0.5;
constexpr double kWavelengthStep = 1.0 / 26.0;
constexpr const char* kEmulsion = "Photographic Emulsion";

struct Options {
  std::filesystem::path out;
  double voltage_kv = 35.0;
  double thickness_um = 20.0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.out = argv[1];
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string name = argv[i];
    char* end = nullptr;
    const double value = std::strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != '\0' || !(value > 0.0)) return false;
    if (name == "--voltage") {
      options.voltage_kv = value;
    } else if (name == "--thickness") {
      options.thickness_um = value;
    } else {
      return false;
    }
  }
  return true;
}

bool Check(xrl_error* error) {
  if (error == nullptr) return true;
  std::cerr << "xraylib: " << error->message << "\n";
  xrl_error_free(error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: make_spectrum_weights OUTDIR [--voltage KV] [--thickness MICROMETRES]\n";
    return 2;
  }
  xrl_error* error = nullptr;
  compoundDataNIST* emulsion = GetCompoundDataNISTByName(kEmulsion, &error);
  if (!Check(error)) return 1;
  const double density = emulsion->density;  // g/cm^3
  FreeCompoundDataNIST(emulsion);
  const double thickness_cm = options.thickness_um * 1e-4;
  const double shortest = kKevAngstrom / options.voltage_kv;

  std::vector<double> weights;
  for (int j = 0; j < kWeights; ++j) {
    const double wavelength = kFirstWavelength + j * kWavelengthStep;
    if (wavelength <= shortest) {
      weights.push_back(0.0);
      continue;
    }
    const double energy = kKevAngstrom / wavelength;
    const double mu = CS_Total_CP(kEmulsion, energy, &error);
    if (!Check(error)) return 1;
    const double tau = CS_Photo_CP(kEmulsion, energy, &error);
    if (!Check(error)) return 1;
    const double absorbed = tau / mu * (1.0 - std::exp(-mu * density * thickness_cm));
    const double photons = (wavelength / shortest - 1.0) / (wavelength * wavelength);
    weights.push_back(photons * absorbed);
  }
  const double largest = *std::max_element(weights.begin(), weights.end());
  if (!(largest > 0.0)) {
    std::cerr << "no wavelength of the table is excited at " << options.voltage_kv << " kV\n";
    return 1;
  }
  for (double& w : weights) w /= largest;

  std::filesystem::create_directories(options.out);
  return WriteDataFile(options.out / "fuenpel.pel", NumberLines(weights, 1)) ? 0 : 1;
}
