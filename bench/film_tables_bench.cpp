// Speed of reading the film tables: spots tables of many rows, headers of many columns, and
// hostile headers and rows of empty cells, each in time linear in its size.
#include <benchmark/benchmark.h>

#include <string>

#include "image/csv_table.h"
#include "image/spots_table.h"

using namespace backlaue;

namespace {

// A spots table of that many rows, as the spot search writes it.
void BM_SpotsTableRows(benchmark::State& state) {
  std::vector<FilmSpot> spots(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < spots.size(); ++i) {
    spots[i].col = static_cast<double>(i % 4000) + 0.125;
    spots[i].row = static_cast<double>(i % 3000) + 0.5;
    spots[i].x_cm = 0.01 * static_cast<double>(i % 997);
    spots[i].y_cm = -0.01 * static_cast<double>(i % 991);
    spots[i].intensity = 1234.5;
    spots[i].background = 100.25;
    spots[i].snr = 12.5;
  }
  const std::string text = SpotsTableText(spots);
  for (auto _ : state) benchmark::DoNotOptimize(ParseSpotsTable(text, "bench"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SpotsTableRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A header of that many distinct names: the check for a repeated name is linear.
void BM_WideHeader(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "column" + std::to_string(i) + ",";
  text += "x_cm\n";
  for (auto _ : state) benchmark::DoNotOptimize(ParseCsvTable(text, "bench", 10));
}
BENCHMARK(BM_WideHeader)->Arg(1000)->Arg(4000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The most columns and rows of empty cells up to the size of a spots table.
void BM_EmptyCells(benchmark::State& state) {
  std::string text;
  for (size_t i = 0; i + 1 < kMaxCsvColumns; ++i) text += "c" + std::to_string(i) + ",";
  text += "x_cm\n";
  const std::string row = std::string(kMaxCsvColumns - 1, ',') + "\n";
  while (text.size() + row.size() <= static_cast<size_t>(state.range(0)) << 20) text += row;
  for (auto _ : state) benchmark::DoNotOptimize(ParseCsvTable(text, "bench", kMaxSpotsTableRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EmptyCells)->Arg(8)->Arg(63)->Unit(benchmark::kMillisecond);

}  // namespace
