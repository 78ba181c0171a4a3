// The batch command "overlay": the simulated spots of an orientation drawn over a film image.
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/dark_spots_option.h"
#include "cli/film_options.h"
#include "cli/option_rows.h"
#include "core/quoted_text.h"
#include "film/overlay_drawing.h"
#include "image/film_contrast.h"
#include "image/spots_table.h"

namespace backlaue {

// Draws the simulated spots of one orientation, and on request the spots of a table, over a film
// image and writes the picture. The table declares the options and their usage text, and
// CommandContext reads the arguments against it before the run uses them. The run fills an
// OverlayPicture from the orientation and the film, then hands it to the writer. Order matters:
// the distance and the dark-spots choice are settled before the contrast and the simulation are
// computed from them.
const CommandTable& OverlayCommandTable() {
  static const CommandTable table{
      .name = "overlay",
      .options = {ImageRow(),
                  CrystalRow(),
                  ShownAs(FilmMaxIndexRow(), "--max-index N"),
                  ShownAs(PlaneRow(), "(--plane H,K,L"),
                  ShownAs(RotationsRow(), "--rotations A,B,G |"),
                  ShownAs(SolutionFileRow(), "--solution FILE", true),
                  ShownAs(RankRow(), "[--rank R])"),
                  MaterialRow(),
                  PlacementRow(),
                  OnNewLine(CalibrationRow()),
                  PixelSizeRow(),
                  CentreRow(),
                  FlipRow(),
                  OnNewLine(MaskRadiusRow()),
                  DatasetRow(),
                  FrameRow(),
                  ShownAs(SpotsFileRow(), "[--spots-file F]"),
                  DarkSpotsRow(),
                  {.name = "OUT.png|OUT.pdf",
                   .kind = OptionKind::kOperand,
                   .help = "the picture to write, told by its name",
                   .new_line = true}},
      .operands_refusal = "give the IMAGE and the OUT.png or OUT.pdf to write",
  };
  return table;
}

int RunOverlayCommand(const std::vector<std::string>& args, const DataPaths& paths,
                      std::ostream& out, std::ostream& err) {
  const CommandContext command(OverlayCommandTable(), args, out, err);
  // A value here is the finished command's status, so nothing below may run; after it the operands
  // are taken by position, the image first and the picture second.
  if (const auto ended = command.Ended()) return *ended;
  const std::vector<std::string>& positional = command->operands;
  const BatchOptions* options = &command->options;

  auto read = ParseOrientationOptions(*options, paths);
  if (!read) return command.Fail(read.failure());
  // The table requires --crystal, so that an orientation is always there.
  FilmOverlaySource& source = **read;
  auto film = LoadFilmArgument(positional[0], *options, "overlay", err);
  if (!film) return command.Fail(film.failure());
  // The simulation below reads this crystal, so the calibration's distance has to reach it first,
  // and that needs the film already loaded.
  UseCalibrationDistance(source.crystal, film->calibration.distance_mm, "overlay", err);
  // This takes the film itself and must precede the picture, whose image and contrast are both
  // taken from the film's pixels.
  ApplyDarkSpots(*film, positional[0], DarkSpotsGiven(command->flags), "overlay", err);

  // These values are matched to the members by position, so their order must follow the
  // declaration of OverlayPicture.
  OverlayPicture picture{
      film->image,
      film->calibration,
      AutoFilmContrast(film->image.pixels.data(), film->image.pixels.size()),
      SimulateOverlaySpots(source, film->calibration, film->image.width, film->image.height),
      {}};
  // Without the option the list of found spots stays empty. The file's film centimetres go through
  // the same calibration as the simulated spots, so that both sets land on one pixel grid.
  if (const auto it = options->values.find("--spots-file"); it != options->values.end()) {
    const auto points = ReadSpotCoordinates(it->second);
    if (!points) return command.Fail(points.error, 1);
    for (const FilmPoint& p : *points)
      picture.found.push_back(FilmToPixel(film->calibration, p.x_cm, p.y_cm));
  }
  if (const Status written = WriteOverlayPicture(picture, positional[1]); !written)
    return command.Fail(written.error, 1);
  // Reached after a successful write; the count leaves out the points of the spots file.
  out << "overlay: " << picture.simulated.size() << " simulated spots on the film, written to "
      << QuotedText(positional[1]) << "\n";
  return 0;
}

}  // namespace backlaue
