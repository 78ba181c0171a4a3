// Time of a positions-only pattern simulation for a cubic and a triclinic crystal.
#include <benchmark/benchmark.h>

#include "simulation/simulate.h"

using namespace backlaue;

namespace {

// Times SimulatePattern on two fixed crystals of contrasting symmetry. Cubic and Triclinic build
// the crystals, and the shared Simulate puts one into a request with the index limit from the
// benchmark argument. It sets neither material nor spectrum on the request, and it runs the same
// request in every pass.
CrystalDefinition Cubic() {
  CrystalDefinition c;
  c.system = CrystalSystem::kCubic;
  c.lattice = BravaisLattice::kFaceCentred;
  c.lengths = {4.05f, 4.05f, 4.05f};
  c.angles = {90.0f, 90.0f, 90.0f};
  c.distance = 3.0f;
  return c;
}

CrystalDefinition Triclinic() {
  CrystalDefinition c;
  c.system = CrystalSystem::kTriclinic;
  c.lattice = BravaisLattice::kPrimitive;
  c.lengths = {5.1f, 6.2f, 7.3f};
  c.angles = {95.5f, 101.2f, 83.4f};
  c.distance = 3.0f;
  return c;
}

void Simulate(benchmark::State& state, const CrystalDefinition& crystal) {
  SimulationRequest request;
  request.crystal = crystal;
  request.max_index = static_cast<int16_t>(state.range(0));
  request.orientation = PlaneOrientation{{1, 1, 2}, {4.0f, -7.0f, 11.0f}};
  size_t spots = 0;
  for (auto _ : state) {
    // New in each pass, so the cost of setting up and releasing the arrays is part of the time.
    WorkArrays work;
    float max_intensity = 0.0f;
    const SimulationResult result = SimulatePattern(request, work, max_intensity);
    spots = result.spots.size();
    benchmark::DoNotOptimize(result.spots.data());
  }
  // The count from the last pass, which shows how much output the time paid for.
  state.counters["spots"] = static_cast<double>(spots);
}

void BM_SimulateCubic(benchmark::State& state) { Simulate(state, Cubic()); }
void BM_SimulateTriclinic(benchmark::State& state) { Simulate(state, Triclinic()); }

BENCHMARK(BM_SimulateCubic)->Arg(20)->Arg(39)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateTriclinic)->Arg(20)->Arg(39)->Unit(benchmark::kMillisecond);

}  // namespace
