// The film view's redraw: a 4096 x 4096 film drawn into a 1280 x 960 window, fitted and zoomed;
// and the live update of a turn by hand on a film of about 1000 simulated spots.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/film_contrast.h"
#include "support/small_silicon_film.h"
#include "ui/film_picture.h"
#include "ui/film_renderer.h"
#include "ui/film_session.h"
#include "ui/film_viewport.h"

using namespace backlaue;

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

// Silicon on a wide 2048 x 2048 back film (0.1 mm pixels, 5 cm away), simulated to index 18:
// about 1000 spots on the film, every one of them found, and the setting angles of 1 1 1 asked for.
class HandTurnFilm {
 public:
  HandTurnFilm() {
    dir_ = std::filesystem::temp_directory_path() /
           ("backlaue_turn_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    FilmViewInputs inputs;
    inputs.image_path = dir_ / "wide.tif";
    inputs.image.width = inputs.image.height = 2048;
    inputs.image.pixels.assign(static_cast<size_t>(2048) * 2048, 1000.0f);
    inputs.calibration = SmallSiliconCalibration();
    inputs.calibration.pixel_size_mm = 0.1;
    inputs.calibration.centre_col = inputs.calibration.centre_row = 1023.5;
    inputs.calibration.mask_radius_px = 40.0;
    inputs.overlay = SmallSiliconSource();
    inputs.overlay->max_index = 18;
    for (const OverlaySpot& s :
         SimulateOverlaySpots(*inputs.overlay, inputs.calibration, 2048, 2048)) {
      FilmSpot spot;
      spot.col = s.col;
      spot.row = s.row;
      spot.x_cm = s.x_cm;
      spot.y_cm = s.y_cm;
      spot.intensity = 1.0;
      inputs.spots.push_back(spot);
    }
    session_ = std::make_unique<FilmSession>(std::move(inputs));
    session_->TurnAbout(HandAxis::kFilmVertical, 0.0);
    session_->ShowSettingAngles("1 1 1");
  }
  ~HandTurnFilm() {
    session_.reset();
    std::filesystem::remove_all(dir_);
  }
  FilmSession& session() { return *session_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<FilmSession> session_;
};

// One step of an arrow in turn mode and back: the overlay simulated again, the spots matched and
// the setting angles of the plane; with 1, the zones and the stereogram's poles too; with 2, the
// whole picture drawn again as well.
void BM_HandTurnUpdate(benchmark::State& state) {
  HandTurnFilm film;
  FilmSession& session = film.session();
  if (state.range(0) >= 1) {
    session.ToggleZones();
    session.ToggleStereogram();
  }
  FilmRenderer renderer;
  FilmScreen screen;
  screen.view = FitFilmViewport(2048, 2048, 1280, FilmRenderer::AreaHeight(960));
  RgbPicture picture(1280, 960);
  // What the update works on, at the orientation the spots were simulated for.
  state.counters["simulated"] = static_cast<double>(session.overlay().size());
  state.counters["matched"] = session.matched();
  state.counters["spots"] = static_cast<double>(session.spots().size());
  double sign = 1.0;
  for (auto _ : state) {
    session.TurnAbout(HandAxis::kFilmVertical, sign * kArrowTurnDeg);
    sign = -sign;
    if (state.range(0) >= 2) renderer.Draw(session, screen, picture);
    benchmark::DoNotOptimize(session.matched());
  }
}
BENCHMARK(BM_HandTurnUpdate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
