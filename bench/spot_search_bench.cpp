// Speed of the spot search on 16-bit films of 2048 x 2048 and 4096 x 4096 pixels with spots,
// photon and read noise, a collimator hole and detector defects; and of reading such a film.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spot_search.h"
#include "image/synthetic_film.h"

namespace {

struct BenchFilm {
  SyntheticFilm film;
  FilmCalibration calibration;
};

// A film of side x side pixels with about one spot per 64 x 64 pixels, made once per size.
const BenchFilm& Film(int side) {
  static std::map<int, BenchFilm> films;
  auto found = films.find(side);
  if (found != films.end()) return found->second;
  SyntheticFilmSettings s;
  s.width = side;
  s.height = side;
  s.centre_col = side / 2.0 - 0.5;
  s.centre_row = side / 2.0 + 3.25;
  s.hole_radius_px = side / 40.0;
  s.background = 100.0;
  s.background_centre = 80.0;
  s.read_noise = 4.0;
  s.seed = 3;
  s.gap_rows = {side / 3, 2 * side / 3};
  s.gap_cols = {side / 2 + 17};
  s.gap_width = 6;
  s.dead_cols = {side / 5};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> where(0.0, side - 1.0);
  std::uniform_real_distribution<double> amplitude(100.0, 5000.0);
  for (int i = 0; i < side / 4; ++i) {
    s.hot_pixels.push_back(
        {static_cast<int>(where(random)), static_cast<int>(where(random)), 60000.0f});
  }
  std::vector<SyntheticSpot> spots;
  const int count = (side / 64) * (side / 64);
  for (int i = 0; i < count; ++i)
    spots.push_back({where(random), where(random), amplitude(random), 1.3});
  BenchFilm bench;
  bench.film = DrawSyntheticFilm(s, spots);
  bench.calibration.pixel_size_mm = 0.1;
  bench.calibration.centre_col = s.centre_col;
  bench.calibration.centre_row = s.centre_row;
  bench.calibration.mask_radius_px = s.hole_radius_px + 3.0;
  return films.emplace(side, std::move(bench)).first->second;
}

void BM_FindSpots(benchmark::State& state) {
  const BenchFilm& bench = Film(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    const auto result = FindSpots(bench.film.image, bench.calibration, SpotSearchSettings{});
    if (!result) state.SkipWithError(result.error.c_str());
    found = result ? result->spots.size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["spots"] = static_cast<double>(found);
}
BENCHMARK(BM_FindSpots)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ReadTiff16(benchmark::State& state) {
  const BenchFilm& bench = Film(static_cast<int>(state.range(0)));
  const auto bytes = EncodeFilmTiff16(bench.film.image, state.range(1) != 0);
  if (!bytes) {
    state.SkipWithError(bytes.error.c_str());
    return;
  }
  for (auto _ : state) {
    const auto image = ReadFilmImageFromMemory(*bytes, "bench.tif");
    benchmark::DoNotOptimize(image.value);
  }
}
BENCHMARK(BM_ReadTiff16)->Args({2048, 0})->Args({2048, 1})->Unit(benchmark::kMillisecond);

}  // namespace
