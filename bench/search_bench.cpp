// Speed of the orientation search against the plain nested loops: at N = 5 and N = 8, and at the
// slow corners (a table that fills at N = 39, many spots of a face-centred cell, the full scan of
// nine triclinic spots at N = 39), on every core, on two and on one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "geometry/geometry.h"
#include "identify/solution_search.h"
#include "identify/spot_normal.h"
#include "support/literal_search.h"

using namespace backlaue;

namespace {

struct BenchCrystal {
  const char* name;
  CrystalDefinition crystal;
  math::Vec3f turn;  // RotateVector angles of the crystal
};

CrystalDefinition Crystal(CrystalSystem system, BravaisLattice lattice, math::Vec3f lengths,
                          math::Vec3f angles) {
  CrystalDefinition c;
  c.system = system;
  c.lattice = lattice;
  c.lengths = lengths;
  c.angles = angles;
  c.distance = 3.0f;
  return c;
}

const BenchCrystal kCrystals[] = {
    {"cubicF",
     Crystal(CrystalSystem::kCubic, BravaisLattice::kFaceCentred, {4.05f, 4.05f, 4.05f},
             {90, 90, 90}),
     {12, 31, -17}},
    {"hexagonal",
     Crystal(CrystalSystem::kHexagonal, BravaisLattice::kPrimitive, {3.21f, 3.21f, 5.21f},
             {120, 90, 90}),
     {-8, 57, 22}},
    {"triclinic",
     Crystal(CrystalSystem::kTriclinic, BravaisLattice::kPrimitive, {5.2f, 6.1f, 7.0f},
             {84, 101, 95}),
     {27, -14, 63}},
};

// Up to nine spots of small-index planes that reach the film, read to 0.01 cm, one per direction.
MeasuredSpots NineSpots(const BenchCrystal& b, int count = 9) {
  MeasuredSpots spots;
  for (int h = -3; h <= 3 && spots.count < count; ++h) {
    for (int k = -3; k <= 3 && spots.count < count; ++k) {
      for (int l = -3; l <= 3 && spots.count < count; ++l) {
        math::Vec3f v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
        if (h == 0 && k == 0 && l == 0) continue;
        v = IndicesToCartesian(b.crystal.lengths, b.crystal.angles, v);
        v = RotateVector(b.turn, v);
        v = DiffractedDirection(v);
        if (v[0] < 0.3f) continue;
        const float x = std::nearbyint(-300.0f * v[1] / v[0]) / 100.0f;
        const float y = std::nearbyint(300.0f * v[2] / v[0]) / 100.0f;
        if (std::fabs(x) > 4.5f || std::fabs(y) > 6.0f) continue;
        bool seen = false;
        for (int j = 0; j < spots.count; ++j) {
          seen = seen ||
                 (spots.x[static_cast<size_t>(j)] == x && spots.y[static_cast<size_t>(j)] == y);
        }
        if (seen) continue;
        const size_t i = static_cast<size_t>(spots.count++);
        spots.x[i] = x;
        spots.y[i] = y;
        spots.normal[i] = SpotToNormal(x, y, b.crystal.distance);
      }
    }
  }
  return spots;
}

const SearchSettings Settings(int n) { return {static_cast<int16_t>(n), 1.0f, 0.1f}; }

void Fast(benchmark::State& state, int which, int threads) {
  const BenchCrystal& b = kCrystals[which];
  const MeasuredSpots spots = NineSpots(b);
  const int n = static_cast<int>(state.range(0));
  size_t count = 0;
  for (auto _ : state) {
    const SolutionTable table = SearchSolutions(b.crystal, Settings(n), spots, threads);
    count = table.solutions.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["solutions"] = static_cast<double>(count);
}

// The two must give one table, to the last bit of every stored value and with one thread or
// several; a fast wrong search is no result.
// The fast search must give the literal search's angles to the last bit, so the floats are
// compared as bits (a -0 differs from 0 here, as it would in a saved table).
bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void ExpectFastAsLiteral(const CrystalDefinition& crystal, const SearchSettings& settings,
                         const MeasuredSpots& spots, const SolutionTable& table) {
  for (const int threads : {1, 2, 0}) {
    const SolutionTable fast = SearchSolutions(crystal, settings, spots, threads);
    bool same =
        fast.solutions.size() == table.solutions.size() && fast.overflowed == table.overflowed;
    for (size_t i = 0; same && i < fast.solutions.size(); ++i) {
      const Solution& x = fast.solutions[i];
      const Solution& y = table.solutions[i];
      same = x.codes == y.codes && SameBits(x.alpha, y.alpha) && SameBits(x.beta, y.beta) &&
             SameBits(x.phi, y.phi) && SameBits(x.omega, y.omega);
    }
    if (!same) {
      std::fprintf(stderr, "the fast search (%d threads) differs from the literal loops\n",
                   threads);
      std::abort();
    }
  }
}

void Literal(benchmark::State& state, int which) {
  const BenchCrystal& b = kCrystals[which];
  const MeasuredSpots spots = NineSpots(b);
  const int n = static_cast<int>(state.range(0));
  SolutionTable table;
  for (auto _ : state) {
    table = literal::LiteralSearchSolutions(b.crystal, Settings(n), spots);
    benchmark::DoNotOptimize(table.solutions.data());
  }
  state.counters["solutions"] = static_cast<double>(table.solutions.size());
  ExpectFastAsLiteral(b.crystal, Settings(n), spots, table);
}

// The slow corners of the search.
struct Corner {
  int crystal;  // in kCrystals
  int spots;
  SearchSettings settings;
};
const Corner kCorners[] = {
    {2, 3, {39, 2.0f, 0.1f}},   // three triclinic spots: the table fills at once
    {1, 3, {39, 2.0f, 0.1f}},   // three hexagonal spots: likewise
    {0, 9, {16, 0.5f, 0.1f}},   // nine spots of a face-centred cell
    {2, 9, {39, 2.0f, 0.05f}},  // nine triclinic spots: the full scan
};

// The peak resident memory of this process so far, megabytes.
double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void CornerFast(benchmark::State& state, int which, int threads) {
  const Corner& c = kCorners[which];
  const BenchCrystal& b = kCrystals[c.crystal];
  const MeasuredSpots spots = NineSpots(b, c.spots);
  size_t count = 0;
  bool full = false;
  for (auto _ : state) {
    const SolutionTable table = SearchSolutions(b.crystal, c.settings, spots, threads);
    count = table.solutions.size();
    full = table.overflowed;
    benchmark::DoNotOptimize(count);
  }
  state.counters["solutions"] = static_cast<double>(count);
  state.counters["table_full"] = full ? 1.0 : 0.0;
  state.counters["peak_MB"] = PeakMegabytes();
}

void CornerLiteral(benchmark::State& state, int which) {
  const Corner& c = kCorners[which];
  const BenchCrystal& b = kCrystals[c.crystal];
  const MeasuredSpots spots = NineSpots(b, c.spots);
  SolutionTable table;
  for (auto _ : state) {
    table = literal::LiteralSearchSolutions(b.crystal, c.settings, spots);
    benchmark::DoNotOptimize(table.solutions.data());
  }
  state.counters["solutions"] = static_cast<double>(table.solutions.size());
  ExpectFastAsLiteral(b.crystal, c.settings, spots, table);
}

}  // namespace

BENCHMARK_CAPTURE(Fast, cubicF, 0, 0)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, hexagonal, 1, 0)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, triclinic, 2, 0)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, cubicF_two_threads, 0, 2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, hexagonal_two_threads, 1, 2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, triclinic_two_threads, 2, 2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, cubicF_one_thread, 0, 1)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, hexagonal_one_thread, 1, 1)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fast, triclinic_one_thread, 2, 1)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Literal, cubicF, 0)->Arg(5)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Literal, hexagonal, 1)
    ->Arg(5)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Literal, triclinic, 2)
    ->Arg(5)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The corners: the fast search on one thread, two and every core (the time is the wall time and
// the CPU time that of the whole process), and the literal loops where they end in minutes (the
// full scan of nine triclinic spots at N = 39 would take them hours).
#define CORNER(name, which)                                   \
  BENCHMARK_CAPTURE(CornerFast, name##_one_thread, which, 1)  \
      ->MeasureProcessCPUTime()                               \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond);                        \
  BENCHMARK_CAPTURE(CornerFast, name##_two_threads, which, 2) \
      ->MeasureProcessCPUTime()                               \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond);                        \
  BENCHMARK_CAPTURE(CornerFast, name##_every_core, which, 0)  \
      ->MeasureProcessCPUTime()                               \
      ->UseRealTime()                                         \
      ->Unit(benchmark::kMillisecond)
CORNER(capped_triclinic_3_spots_N39, 0);
CORNER(capped_hexagonal_3_spots_N39, 1);
CORNER(cubicF_9_spots_N16_half_degree, 2);
CORNER(triclinic_9_spots_N39_full_scan, 3);
#undef CORNER
BENCHMARK_CAPTURE(CornerLiteral, capped_triclinic_3_spots_N39, 0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CornerLiteral, capped_hexagonal_3_spots_N39, 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CornerLiteral, cubicF_9_spots_N16_half_degree, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
