// The table of the command "film", which opens the film view: its options, usage and help.
#include "cli/command_table.h"
#include "cli/film_options.h"
#include "cli/option_rows.h"

namespace backlaue {

// Describes the film view's command line as data: nothing here parses an argument or opens an
// image. Rows shared with other commands come from the row functions, and wrappers such as
// OnNewLine, WithHelp and ShownAs adjust their place, help or usage text; the options from
// --headless on are written out in place. The usage brackets run across rows, so the order
// matters: the "[(" shown for --plane is closed by the ")]" shown for --rank, and the "[" of
// --keys by the last "]" of --screenshot. Defaults quoted in the help, such as 6, are only text.
const CommandTable& FilmCommandTable() {
  static const CommandTable table{
      .name = "film",
      .options = {ImageRow(),
                  PlacementRow(),
                  CalibrationRow(),
                  OnNewLine(PixelSizeRow()),
                  CentreRow(),
                  FlipRow(),
                  MaskRadiusRow(),
                  OnNewLine(DatasetRow()),
                  FrameRow(),
                  DarkSpotsRow(),
                  ThresholdRow("the spot search's threshold, in noise units (default 6)"),
                  OnNewLine(Required(CrystalRow(), false)),
                  WithHelp(FilmMaxIndexRow(),
                           "the largest index of the planes simulated; without --crystal,\n"
                           "of a crystal taken in the window (12 by default)"),
                  ShownAs(PlaneRow(), "[(--plane H,K,L", true),
                  ShownAs(RotationsRow(), "--rotations A,B,G |"),
                  ShownAs(SolutionFileRow(), "--solution FILE"),
                  ShownAs(RankRow(), "[--rank R])]"),
                  OnNewLine(MaterialRow()),
                  {.name = "--headless",
                   .kind = OptionKind::kFlag,
                   .help = "runs without a window, on the key script of --keys"},
                  {.name = "--keys",
                   .value = "FILE",
                   .help = "a key script (- for standard input): its keys arrive as if typed,\n"
                           "and the view ends when they have run out",
                   .shown = "[--keys FILE"},
                  {.name = "--screenshot",
                   .value = "F.png",
                   .help = "at the end, the view as a true-colour PNG (needs --keys)",
                   .shown = "[--screenshot F.png]]"},
                  {.name = "--data",
                   .value = "DIR",
                   .help = "the directory of the installation data"}},
      .operands_refusal = "give one IMAGE (an image file)",
      .notes =
          "Without --crystal the crystal is the working directory's XTALULT.ORN (K takes another "
          "in the\n"
          "window, up to index N, 12 by default). The spots, calibration and orientation are kept "
          "beside\n"
          "IMAGE (IMAGE.spots.csv, IMAGE.calib, IMAGE.solution.csv), unless another film view "
          "holds them.\n",
  };
  // The static local is built on the first call and lives until the program ends, so callers may
  // keep the reference.
  return table;
}

}  // namespace backlaue
