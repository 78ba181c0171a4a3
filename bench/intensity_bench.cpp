// Time of a pattern simulation with intensities of silicon and gallium arsenide, and of the
// intensity of one reflection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "core/data_paths.h"
#include "materials/material_file.h"
#include "simulation/intensity.h"
#include "simulation/simulate.h"

using namespace backlaue;

namespace {

// Times whole pattern simulations with intensities, and the intensity of a single reflection by
// itself, on materials read from data files. Each benchmark gets its material and spectrum from
// Load and Spectrum before its timed loop, so file reading is not measured; both helpers end the
// process on failure. Simulate passes the two on through a request, while the reflection
// benchmarks call ReflectionIntensity directly, one with the loaded material and one with a
// material built from it with a chosen number of kinds.
struct Sample {
  const char* file;
  float a;  // cubic cell edge, angstroms
};

constexpr Sample kSilicon{"SI.mat", 5.431f};
constexpr Sample kGalliumArsenide{"GAAS.mat", 5.6533f};

const DataPaths kSourceData{".", BACKLAUE_SOURCE_DATA};

MaterialData Load(const char* file) {
  const auto material = LoadMaterialFile(kSourceData, DataPath(kSourceData, file));
  if (!material) {
    std::cerr << "cannot load " << DataPath(kSourceData, file) << "\n";
    std::exit(1);
  }
  return *material;
}

SpectrumWeights Spectrum() {
  const auto weights = LoadSpectrumWeights(kSourceData);
  if (!weights) {
    std::cerr << "cannot load fuenpel.pel\n";
    std::exit(1);
  }
  return *weights;
}

CrystalDefinition FaceCentredCubic(float a) {
  CrystalDefinition c;
  c.system = CrystalSystem::kCubic;
  c.lattice = BravaisLattice::kFaceCentred;
  c.lengths = {a, a, a};
  c.angles = {90.0f, 90.0f, 90.0f};
  c.distance = 3.0f;
  return c;
}

void Simulate(benchmark::State& state, const Sample& sample) {
  const MaterialData material = Load(sample.file);
  const SpectrumWeights spectrum = Spectrum();
  SimulationRequest request;
  request.crystal = FaceCentredCubic(sample.a);
  request.max_index = static_cast<int16_t>(state.range(0));
  request.orientation = PlaneOrientation{{1, 1, 2}, {4.0f, -7.0f, 11.0f}};
  // The request stores addresses only, so the material and spectrum must outlive the timed loop;
  // as locals of this function they do.
  request.material = &material;
  request.spectrum = &spectrum;
  size_t spots = 0;
  for (auto _ : state) {
    // Declared inside the loop, so each pass starts with new work arrays and their construction
    // and release count in the measured time.
    WorkArrays work;
    float max_intensity = 0.0f;
    const SimulationResult result = SimulatePattern(request, work, max_intensity);
    spots = result.spots.size();
    benchmark::DoNotOptimize(max_intensity);
  }
  state.counters["spots"] = static_cast<double>(spots);
}

void BM_SimulateSiliconWithIntensities(benchmark::State& state) { Simulate(state, kSilicon); }
void BM_SimulateGalliumArsenideWithIntensities(benchmark::State& state) {
  Simulate(state, kGalliumArsenide);
}

// One reflection of long wavelength (several harmonics, the whole spectrum) in GaAs.
void BM_ReflectionIntensity(benchmark::State& state) {
  const MaterialData material = Load(kGalliumArsenide.file);
  const SpectrumWeights spectrum = Spectrum();
  // A unit vector: 0.81 + 0.09 + 0.1 = 1. The 3.264 passed below equals 5.6533 / sqrt(3), the
  // spacing of the 1 1 1 planes in this cubic cell, in angstroms.
  const math::Vec3f ray{0.9f, 0.3f, 0.3162278f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReflectionIntensity(1, 1, 1, ray, 3.264f, material, spectrum));
  }
}

// The same reflection in a cell of `kinds` kinds of one atom each (alternately gallium and
// arsenic, at spread positions): the cost grows linearly with the kinds.
void BM_ReflectionIntensityManyKinds(benchmark::State& state) {
  const MaterialData gaas = Load(kGalliumArsenide.file);
  const SpectrumWeights spectrum = Spectrum();
  const int kinds = static_cast<int>(state.range(0));
  // The copy keeps the fields that are not rebuilt below. The per-kind lists are emptied and
  // refilled so that their lengths agree with kind_count.
  MaterialData material = gaas;
  // An int16_t ends at 32767, which is also the largest argument registered below; a larger one
  // would not fit.
  material.kind_count = static_cast<int16_t>(kinds);
  material.atom_count = static_cast<int16_t>(kinds);
  material.edge_wavelength.clear();
  material.scattering.clear();
  material.atomic_weight.clear();
  material.atoms_per_kind.assign(static_cast<size_t>(kinds), 1);
  material.coordinates.clear();
  for (int k = 0; k < kinds; ++k) {
    // Even k copies the file's first kind and odd k its second, so the loaded material must have
    // at least two.
    const size_t from = static_cast<size_t>(k % 2);
    material.edge_wavelength.push_back(gaas.edge_wavelength[from]);
    material.scattering.push_back(gaas.scattering[from]);
    material.atomic_weight.push_back(gaas.atomic_weight[from]);
    // Runs from 0 up to but not including 1, so no two atoms share a position: with 32 kinds, k =
    // 8 gives t = 0.25 and the atom (0.25, 0.125, 0.0625).
    const float t = static_cast<float>(k) / static_cast<float>(kinds);
    material.coordinates.push_back({t, 0.5f * t, 0.25f * t});
  }
  const math::Vec3f ray{0.9f, 0.3f, 0.3162278f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReflectionIntensity(1, 1, 1, ray, 3.264f, material, spectrum));
  }
  // Tells the library the N of this run; Complexity(oN) then fits one coefficient times N to the
  // times of all the arguments.
  state.SetComplexityN(kinds);
}

BENCHMARK(BM_SimulateSiliconWithIntensities)->Arg(20)->Arg(39)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateGalliumArsenideWithIntensities)
    ->Arg(20)
    ->Arg(39)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflectionIntensity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReflectionIntensityManyKinds)
    ->Arg(32)
    ->Arg(33)
    ->Arg(1024)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
