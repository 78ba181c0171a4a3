// Speed of reading one 4096 x 4096 16-bit film in each format that detectors write, beside the
// uncompressed TIFF that the other readers are measured against.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "image/film_writer.h"
#include "image/image_reader.h"
#include "image/synthetic_film.h"
#include "support/detector_files_support.h"

using namespace backlaue;

namespace {

// Draws one synthetic film, encodes it in seven formats and times the decoding of each from
// memory, so disk speed plays no part. BM_ReadFilm takes a Format number as its argument and
// fetches that format's bytes from Encoded before the timed loop starts; Encoded in turn takes its
// pixels from Film. Both keep their results in function-local statics, so the film is drawn once
// per process and a format is encoded once, on first use.
constexpr int kSide = 4096;

const FilmImage& Film() {
  static const FilmImage film = [] {
    SyntheticFilmSettings s;
    s.width = s.height = kSide;
    s.centre_col = s.centre_row = kSide / 2.0;
    s.hole_radius_px = kSide / 40.0;
    s.read_noise = 4.0;
    s.seed = 5;
    // Fixed seeds, here and in the settings, repeat the same film from run to run, so that timings
    // can be compared.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> where(0.0, kSide - 1.0);
    std::uniform_real_distribution<double> amplitude(100.0, 5000.0);
    std::vector<SyntheticSpot> spots;
    spots.reserve(4096);
    for (int i = 0; i < 4096; ++i)
      spots.push_back({where(random), where(random), amplitude(random), 1.3});
    return DrawSyntheticFilm(s, spots).image;
  }();
  return film;
}

// The values are both the benchmark's arguments, 0 to 6, and the indices into kNames, so a new
// format needs its name at the same place there, and DenseRange must end at the last value.
enum Format { kTiff, kEdf, kHdf5, kHdf5Deflate, kCbf, kJpeg2000, kGif };

const FilmBytes& Encoded(Format format) {
  // The library may call the benchmark function several times while it settles the iteration
  // count, and this cache spares the encoding then. Insertion into a std::map leaves references to
  // its elements valid, so the returned reference outlives later calls.
  static std::map<Format, FilmBytes> files;
  if (const auto found = files.find(format); found != files.end()) return found->second;
  const FilmImage& film = Film();
  FilmBytes bytes;
  switch (format) {
    case kTiff:
      bytes = *EncodeFilmTiff16(film, false);
      break;
    case kEdf:
      bytes = EncodeTestEdf(film, TestEdfType{"UnsignedShort", 2, false, false}, false);
      break;
    case kHdf5:
    case kHdf5Deflate: {
      TestHdf5File h5;
      h5.Group("/entry", "NXentry");
      h5.Group("/entry/data", "NXdata");
      h5.StringAttribute("/entry/data", "signal", "data");
      h5.Dataset("/entry/data/data", {&film}, H5T_STD_U16LE, true, format == kHdf5Deflate);
      bytes = h5.Bytes();
      break;
    }
    case kCbf:
      bytes = EncodeTestCbf(kSide, kSide, WholePixels(film));
      break;
    case kJpeg2000:
      bytes = EncodeTestJp2(kSide, kSide, TestJp2Layout{}, [&film](int c, int r, int) {
        return static_cast<unsigned>(film.At(c, r));
      });
      break;
    case kGif:
      bytes = EncodeTestGif(kSide, kSide, GreyPalette(), [&film](int c, int r) {
        // Scales 16 bits to 8: 65535 / 257 = 255, and 1000 / 257 = 3.89 rounds to 4.
        return static_cast<int>(std::lround(film.At(c, r) / 257.0f));
      });
      break;
  }
  return files.emplace(format, std::move(bytes)).first->second;
}

void BM_ReadFilm(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const FilmBytes& bytes = Encoded(format);
  for (auto _ : state) {
    const auto image = ReadFilmImageFromMemory(bytes, "bench");
    if (!image) state.SkipWithError(image.error.c_str());
    benchmark::DoNotOptimize(image.value);
  }
  static const char* const kNames[] = {
      "TIFF", "EDF", "HDF5", "HDF5 deflate", "CBF", "JPEG 2000 lossless", "GIF (8-bit)"};
  state.SetLabel(kNames[format]);
  // Size of the encoded file in units of 10^6 bytes; the bare 16-bit pixels would be 33.6.
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadFilm)->DenseRange(kTiff, kGif)->Unit(benchmark::kMillisecond);

}  // namespace
