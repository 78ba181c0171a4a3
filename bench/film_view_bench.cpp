// The film view's redraw: a 4096 x 4096 film drawn into a 1280 x 960 window, fitted and zoomed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "image/film_contrast.h"
#include "ui/film_picture.h"
#include "ui/film_viewport.h"

namespace {

const FilmPyramid& LargeFilm() {
  static const FilmPyramid pyramid = [] {
    const int side = 4096;
    std::vector<float> pixels(static_cast<size_t>(side) * side);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(900.0f, 1100.0f);
    for (float& p : pixels) p = noise(random);
    return BuildFilmPyramid(side, side, pixels);
  }();
  return pyramid;
}

void BM_RedrawZoomOrPan(benchmark::State& state) {
  const FilmPyramid& pyramid = LargeFilm();
  RgbPicture picture(1280, 960);
  const GreyScale grey = MakeGreyScale({900.0f, 1100.0f, state.range(1) != 0, false});
  FilmViewport view = FitFilmViewport(4096, 4096, 1280, 944);
  view = ZoomFilmViewport(view, static_cast<double>(state.range(0)), 640, 472);
  double pan = 0.0;
  for (auto _ : state) {
    pan += 1.0;
    DrawFilmPicture(pyramid, PanFilmViewport(view, pan, 0.0), grey, picture, 944);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
// Zoom 1 is the whole film fitted; 4 and 16 look closer; the second argument is the log scale.
BENCHMARK(BM_RedrawZoomOrPan)->ArgsProduct({{1, 4, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_BuildPyramid(benchmark::State& state) {
  const int side = 4096;
  std::vector<float> pixels(static_cast<size_t>(side) * side, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(BuildFilmPyramid(side, side, pixels).levels.size());
}
BENCHMARK(BM_BuildPyramid)->Unit(benchmark::kMillisecond);

}  // namespace
