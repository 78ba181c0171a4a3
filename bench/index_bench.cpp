// Speed of indexing a film of 500 spots at N = 12 on one core, of the refinement of its
// orientation, of films of stray spots that no orientation indexes (the longest search), the
// triclinic one also on every core, and of the search for further grains among the spots the first
// leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "identify/laue_group.h"
#include "identify/many_spot_index.h"
#include "solutions/grains.h"
#include "solutions/refinement.h"
#include "support/synthetic_spot_film.h"

using namespace backlaue;

namespace {

constexpr size_t kSpots = 500;

struct BenchFilm {
  CrystalDefinition crystal;
  synthetic::Film film;
};

// 500 spots of a film read to 20 micrometres with one stray spot in twenty, the strongest kept.
BenchFilm MakeBenchFilm(const synthetic::FilmCrystal& c, const math::Vec3f& turn) {
  BenchFilm b;
  b.crystal = synthetic::CrystalOf(c);
  synthetic::FilmRecipe recipe;
  recipe.outliers = 0.05;
  b.film = synthetic::MakeFilm(b.crystal, turn, recipe, 1);
  std::vector<size_t> order(b.film.spots.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(2));
  order.resize(std::min(kSpots, order.size()));
  std::vector<LaueSpot> kept;
  kept.reserve(order.size());
  for (const size_t i : order) kept.push_back(b.film.spots[i]);
  b.film.spots = kept;
  if (b.film.spots.size() < kSpots) {
    std::fprintf(stderr, "%s: only %zu spots\n", c.name.c_str(), b.film.spots.size());
    std::abort();
  }
  return b;
}

const synthetic::FilmCrystal kBenchCrystals[] = {
    {"cubic P",
     CrystalSystem::kCubic,
     BravaisLattice::kPrimitive,
     {4.0f, 4.0f, 4.0f},
     {90, 90, 90}},
    {"tetragonal I",
     CrystalSystem::kTetragonal,
     BravaisLattice::kBodyCentred,
     {3.3f, 3.3f, 5.1f},
     {90, 90, 90}},
    {"hexagonal P",
     CrystalSystem::kHexagonal,
     BravaisLattice::kPrimitive,
     {3.21f, 3.21f, 5.21f},
     {120, 90, 90}},
    {"monoclinic P",
     CrystalSystem::kMonoclinic,
     BravaisLattice::kPrimitive,
     {5.1f, 6.3f, 7.7f},
     {90, 104.5f, 90}},
    {"triclinic",
     CrystalSystem::kTriclinic,
     BravaisLattice::kPrimitive,
     {5.2f, 6.1f, 7.0f},
     {84, 101, 95}},
};

ManySpotSettings Settings() {
  ManySpotSettings s;
  s.max_index = 12;
  s.angular_tolerance = 0.3;
  s.index_tolerance = 0.15;
  s.threads = 1;
  return s;
}

void Index(benchmark::State& state, int which) {
  const BenchFilm b = MakeBenchFilm(kBenchCrystals[which], {12, 31, -17});
  ManySpotIndex index;
  for (auto _ : state) {
    index = IndexManySpots(b.crystal, b.film.spots, Settings());
    benchmark::DoNotOptimize(index.orientations.data());
  }
  // A fast index of the wrong orientation is no result.
  if (index.orientations.empty() || MisorientationDegrees(index.orientations[0].u, b.film.u,
                                                          CrystalLaueGroup(b.crystal)) > 0.05) {
    std::fprintf(stderr, "%s: the true orientation was not found\n",
                 kBenchCrystals[which].name.c_str());
    std::abort();
  }
  state.counters["spots"] = static_cast<double>(b.film.spots.size());
  state.counters["matched"] = index.orientations[0].matched;
  state.counters["pair_searches"] = index.pairs_tried;
}

void Refine(benchmark::State& state, int which) {
  const BenchFilm b = MakeBenchFilm(kBenchCrystals[which], {12, 31, -17});
  RefinementSettings settings;
  settings.free = kFreeOrientation | kFreeDistance | kFreeCentre | kFreeTilt;
  FilmGeometry start;
  start.distance_cm = 3.09;
  Refinement r;
  for (auto _ : state) {
    r = RefineOrientation(b.crystal, b.film.spots, b.film.u, start, settings);
    benchmark::DoNotOptimize(r.u);
  }
  state.counters["rounds"] = r.rounds;
  state.counters["spots_used"] = r.spots_used;
}

void Strays(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(-4.5, 4.5), y(-6.0, 6.0), intensity(0.0, 1.0);
  std::vector<LaueSpot> spots;
  for (size_t i = 0; i < kSpots; ++i) spots.push_back({x(rng), y(rng), intensity(rng)});
  const CrystalDefinition crystal = synthetic::CrystalOf(kBenchCrystals[3]);
  ManySpotIndex index;
  for (auto _ : state) {
    index = IndexManySpots(crystal, spots, Settings());
    benchmark::DoNotOptimize(index.orientations.data());
  }
  state.counters["pair_searches"] = index.pairs_tried;
  state.counters["best_matched"] = index.orientations.empty() ? 0 : index.orientations[0].matched;
}

// 400 stray spots of a triclinic cell at N = 16: every pair of the strongest is searched at
// every level; on one thread and on every core (the argument, 0: every core).
void TriclinicStrays(benchmark::State& state) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(-4.5, 4.5), y(-6.0, 6.0), intensity(0.0, 1.0);
  std::vector<LaueSpot> spots;
  for (size_t i = 0; i < 400; ++i) spots.push_back({x(rng), y(rng), intensity(rng)});
  const CrystalDefinition crystal = synthetic::CrystalOf(kBenchCrystals[4]);
  ManySpotSettings settings = Settings();
  settings.max_index = 16;
  settings.threads = static_cast<int>(state.range(0));
  ManySpotIndex index;
  for (auto _ : state) {
    index = IndexManySpots(crystal, spots, settings);
    benchmark::DoNotOptimize(index.orientations.data());
  }
  state.counters["pair_searches"] = index.pairs_tried;
  state.counters["candidates"] = index.candidates;
}

// Up to `grains` grains on the film of one crystal: the further searches find none among the
// strays and the spots the first grain leaves.
void Grains(benchmark::State& state, int grains) {
  const BenchFilm b = MakeBenchFilm(kBenchCrystals[0], {12, 31, -17});
  GrainSettings g;
  g.grains = grains;
  GrainIndex index;
  for (auto _ : state) {
    index = IndexGrains(b.crystal, b.film.spots, Settings(), g);
    benchmark::DoNotOptimize(index.owner.data());
  }
  if (index.grains.empty() || index.grains[0].rows.empty() ||
      MisorientationDegrees(index.grains[0].rows[0].u, b.film.u, CrystalLaueGroup(b.crystal)) >
          0.05) {
    std::fprintf(stderr, "grains: the true orientation was not found\n");
    std::abort();
  }
  state.counters["grains"] = static_cast<double>(index.grains.size());
}

}  // namespace

BENCHMARK_CAPTURE(Grains, one, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grains, three, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, cubicP, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, tetragonalI, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, hexagonal, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, monoclinic, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, triclinic, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refine, cubicP, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refine, triclinic, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(Strays)->Unit(benchmark::kMillisecond);
BENCHMARK(TriclinicStrays)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
