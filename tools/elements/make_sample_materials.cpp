// Writes the sample material files with the program's own creation code: the same temperature
// coefficient and absorption mixing as a material typed into the creation dialogue.
//
// usage: make_sample_materials OUTDIR   (OUTDIR must already hold ele/ and debye.tem)
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "core/data_paths.h"
#include "materials/material_creation.h"
#include "materials/material_file.h"
#include "materials/material_path.h"

using namespace backlaue;

namespace {

using Xyz = math::Vec3f;

struct Sample {
  const char* name;
  float debye_temperature;  // K
  std::vector<MaterialKind> kinds;
  std::vector<std::vector<Xyz>> sites;  // per kind
};

const std::vector<Xyz> kFaceCentred{
    {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.0f}};
const std::vector<Xyz> kBodyCentred{{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};

std::vector<Xyz> Shifted(const std::vector<Xyz>& sites, const Xyz& by) {
  std::vector<Xyz> shifted;
  shifted.reserve(sites.size());
  for (const Xyz& s : sites) shifted.push_back({s[0] + by[0], s[1] + by[1], s[2] + by[2]});
  return shifted;
}

std::vector<Xyz> Join(std::vector<Xyz> a, const std::vector<Xyz>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Structures: diamond and zinc blende (F d -3 m, F -4 3 m), rock salt (F m -3 m), fcc, bcc and
// hcp (P 6_3/m m c, atoms at 1/3 2/3 1/4 and 2/3 1/3 3/4), all on their conventional cells.
std::vector<Sample> Samples() {
  const std::vector<Xyz> diamond = Join(kFaceCentred, Shifted(kFaceCentred, {0.25f, 0.25f, 0.25f}));
  const std::vector<Xyz> fcc_quarter = Shifted(kFaceCentred, {0.25f, 0.25f, 0.25f});
  const std::vector<Xyz> fcc_half = {
      {0.5f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f}};
  const std::vector<Xyz> hcp{{1.0f / 3.0f, 2.0f / 3.0f, 0.25f}, {2.0f / 3.0f, 1.0f / 3.0f, 0.75f}};
  return {
      {"SI", 645.0f, {{14, 8}}, {diamond}},
      {"GE", 374.0f, {{32, 8}}, {diamond}},
      {"GAAS", 360.0f, {{31, 4}, {33, 4}}, {kFaceCentred, fcc_quarter}},
      {"NACL", 321.0f, {{11, 4}, {17, 4}}, {kFaceCentred, fcc_half}},
      {"LIF", 732.0f, {{3, 4}, {9, 4}}, {kFaceCentred, fcc_half}},
      {"AL", 428.0f, {{13, 4}}, {kFaceCentred}},
      {"CU", 343.0f, {{29, 4}}, {kFaceCentred}},
      {"NI", 450.0f, {{28, 4}}, {kFaceCentred}},
      {"FE", 470.0f, {{26, 2}}, {kBodyCentred}},
      {"W", 400.0f, {{74, 2}}, {kBodyCentred}},
      {"ZN", 327.0f, {{30, 2}}, {hcp}},
      {"MG", 400.0f, {{12, 2}}, {hcp}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_materials OUTDIR\n";
    return 2;
  }
  const DataPaths paths{argv[1], argv[1]};
  for (const Sample& sample : Samples()) {
    MaterialEntry entry;
    const auto coefficient = CoefficientForDebyeTemperature(paths, sample.debye_temperature);
    if (!coefficient) {
      std::cerr << "debye.tem cannot be read in " << argv[1] << "\n";
      return 1;
    }
    entry.temperature_coefficient = *coefficient;
    entry.kinds = sample.kinds;
    for (const auto& sites : sample.sites)
      entry.coordinates.insert(entry.coordinates.end(), sites.begin(), sites.end());
    const auto contents = BuildMaterialContents(paths, entry);
    if (!contents) {
      std::cerr << sample.name << ": an element file cannot be read in " << argv[1] << "\n";
      return 1;
    }
    if (!WriteMaterialFile(MaterialFileToWrite(paths, sample.name), *contents)) {
      std::cerr << "cannot write " << MaterialFileToWrite(paths, sample.name) << "\n";
      return 1;
    }
  }
  return 0;
}
