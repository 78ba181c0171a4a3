// Speed of the spot search on 16-bit films of 2048 x 2048 and 4096 x 4096 pixels with spots,
// photon and read noise, a collimator hole and detector defects, on one thread and on four; and
// of reading such a film. Beside them the plain finder, the least a search can do: one read of
// the file by libtiff, one 3 x 3 box sum, and the local maxima above the mean + 6 sigma of the
// sums. `spot_search_bench --plain-finder FILM.tif` runs it once on a file, to be timed as a
// whole process against `backlaue spots`; `spot_search_bench --write-film SIDE FILM.tif` writes
// the bench film of that side for it.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/spot_search.h"
#include "image/synthetic_film.h"

using namespace backlaue;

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
  spots.reserve(static_cast<size_t>(count));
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

// Arguments: the side, and the threads (0: every core).
void BM_FindSpots(benchmark::State& state) {
  const BenchFilm& bench = Film(static_cast<int>(state.range(0)));
  SpotSearchSettings settings;
  settings.threads = static_cast<int>(state.range(1));
  size_t found = 0;
  for (auto _ : state) {
    const auto result = FindSpots(bench.film.image, bench.calibration, settings);
    if (!result) state.SkipWithError(result.error.c_str());
    found = result ? result->spots.size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["spots"] = static_cast<double>(found);
}
BENCHMARK(BM_FindSpots)
    ->Args({2048, 1})
    ->Args({2048, 4})
    ->Args({4096, 1})
    ->Args({4096, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// The plain finder's read: a 16-bit grey TIFF, strip by strip; empty when it is not one.
std::vector<std::uint16_t> ReadTiff16(const char* path, std::uint32_t& width,
                                      std::uint32_t& height) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path, "r"), TIFFClose);
  std::vector<std::uint16_t> pixels;
  std::uint16_t bits = 0, channels = 1;
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits) || bits != 16 ||
      TIFFIsTiled(tiff.get())) {
    return pixels;
  }
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
  if (channels != 1) return pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  auto* into = reinterpret_cast<std::uint8_t*>(pixels.data());
  const tmsize_t total = static_cast<tmsize_t>(pixels.size() * sizeof(std::uint16_t));
  tmsize_t done = 0;
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff.get()) && done < total; ++strip) {
    const tmsize_t read = TIFFReadEncodedStrip(tiff.get(), strip, into + done, total - done);
    if (read < 0) return {};
    done += read;
  }
  return pixels;
}

// The plain finder on a file: the number of maxima.
size_t PlainFinder(const char* path) {
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint16_t> pixels = ReadTiff16(path, width, height);
  if (pixels.empty()) return 0;
  const size_t w = width, h = height;
  std::vector<float> sums(pixels.size(), 0.0f);
  double sum = 0.0, sum2 = 0.0;
  for (size_t r = 1; r + 1 < h; ++r) {
    for (size_t c = 1; c + 1 < w; ++c) {
      float s = 0.0f;
      for (size_t rr = r - 1; rr <= r + 1; ++rr) {
        const std::uint16_t* row = pixels.data() + rr * w;
        s += static_cast<float>(row[c - 1] + row[c] + row[c + 1]);
      }
      sums[r * w + c] = s;
      sum += s;
      sum2 += static_cast<double>(s) * s;
    }
  }
  const double count = static_cast<double>((w - 2) * (h - 2));
  const double mean = sum / count;
  const double level = mean + 6.0 * std::sqrt(std::max(0.0, sum2 / count - mean * mean));
  size_t maxima = 0;
  for (size_t r = 2; r + 2 < h; ++r) {
    for (size_t c = 2; c + 2 < w; ++c) {
      const float d = sums[r * w + c];
      if (!(d > level)) continue;
      bool highest = true;
      for (int dr = -1; dr <= 1 && highest; ++dr) {
        for (int dc = -1; dc <= 1 && highest; ++dc) {
          const float other = sums[(r + dr) * w + c + dc];
          const bool before = dr < 0 || (dr == 0 && dc < 0);
          if ((dr != 0 || dc != 0) && (before ? other >= d : other > d)) highest = false;
        }
      }
      maxima += highest ? 1 : 0;
    }
  }
  return maxima;
}

// The bench film of a side as a Deflate TIFF file, written once.
std::string FilmFile(int side) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("backlaue_bench_" + std::to_string(side) + ".tif"))
          .string();
  const auto bytes = EncodeFilmTiff16(Film(side).film.image, true);
  if (!bytes) return {};
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
  return path;
}

void BM_PlainFinder(benchmark::State& state) {
  const std::string path = FilmFile(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    found = PlainFinder(path.c_str());
    benchmark::DoNotOptimize(found);
  }
  if (found == 0) state.SkipWithError("the plain finder read nothing");
  state.counters["maxima"] = static_cast<double>(found);
  std::filesystem::remove(path);
}
BENCHMARK(BM_PlainFinder)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plain-finder") == 0) {
    std::printf("%zu maxima\n", PlainFinder(argv[2]));
    return 0;
  }
  // The bench film of a side as a Deflate TIFF file, for timing whole processes on it.
  if (argc == 4 && std::strcmp(argv[1], "--write-film") == 0) {
    const int side = std::atoi(argv[2]);
    if (side < 64 || side > 8192) return 1;
    const std::string made = FilmFile(side);
    if (made.empty()) return 1;
    std::filesystem::copy_file(made, argv[3], std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(made);
    std::printf("%s\n", argv[3]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
