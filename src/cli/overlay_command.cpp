// The batch command "overlay": the simulated spots of an orientation drawn over a film image.
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/dark_spots_option.h"
#include "cli/film_options.h"
#include "film/film_contrast.h"
#include "film/overlay_drawing.h"
#include "film/spots_table.h"
#include "core/quoted_text.h"

namespace {

const std::string kUsage =
    "usage: backlaue overlay IMAGE --crystal CRYSTAL --max-index N (--plane H,K,L --rotations A,B,G |\n"
    "                        --solution FILE [--rank R]) [--material FILE] [--placement back|transmission|top]\n"
    "                        [--calibration FILE] [--pixel-size MM] [--centre COL,ROW] [--flip none|x|y]\n"
    "                        [--mask-radius PX] [--dataset PATH] [--frame K] [--spots-file F] [--dark-spots]\n"
    "                        OUT.png|OUT.pdf\n";

}  // namespace

int RunOverlayCommand(const std::vector<std::string>& args, const DataPaths& paths, std::ostream& out,
                      std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "overlay", kUsage, message);
    return status;
  };
  std::vector<std::pair<std::string, bool>> known{{"--spots-file", false}};
  AddCalibrationOptions(known);
  AddOrientationOptions(known);
  int status = 0;
  const auto parsed = ParseFilmCommandArguments(args, "overlay", kUsage, 2, "the IMAGE and the OUT.png or OUT.pdf to write",
                                                known, {kDarkSpotsFlag}, out, err, status);
  if (!parsed) return status;
  const std::vector<std::string>& positional = parsed->positional;
  const BatchOptions* options = &parsed->options;
  if (options->values.count("--crystal") == 0) return fail("--crystal is required");

  auto source = ParseOrientationOptions(*options, paths, "overlay", kUsage, err, status);
  if (!source) return status;
  auto film = LoadFilmArgument(positional[0], *options, "overlay", kUsage, err, status);
  if (!film) return status;
  UseCalibrationDistance(source->crystal, film->calibration.distance_mm, "overlay", err);
  ApplyDarkSpots(*film, positional[0], DarkSpotsGiven(parsed->flags), "overlay", err);

  OverlayPicture picture{film->image, film->calibration,
                         AutoFilmContrast(film->image.pixels.data(), film->image.pixels.size()),
                         SimulateOverlaySpots(*source, film->calibration, film->image.width, film->image.height),
                         {}};
  if (const auto it = options->values.find("--spots-file"); it != options->values.end()) {
    const auto points = ReadSpotCoordinates(it->second);
    if (!points) return fail(points.error, 1);
    for (const FilmPoint& p : *points) picture.found.push_back(FilmToPixel(film->calibration, p.x_cm, p.y_cm));
  }
  if (const Status written = WriteOverlayPicture(picture, positional[1]); !written) return fail(written.error, 1);
  out << "overlay: " << picture.simulated.size() << " simulated spots on the film, written to " << QuotedText(positional[1])
      << "\n";
  return 0;
}
