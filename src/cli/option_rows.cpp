// The rows that several batch commands share: the crystal, the table's format, the threads, the
// camera, the image's calibration and the orientation drawn over it.
#include "cli/option_rows.h"

#include <utility>

#include "cli/film_options.h"
#include "crystal/index_code.h"
#include "image/film_calibration.h"
#include "image/spot_search.h"

namespace backlaue {

// Builds the rows that describe options: name, value or choices, range, refusal and help. Nothing
// is parsed here; a command puts the rows in its table, and the readers check the arguments
// against them. The specific rows rest on a few general builders, from NumbersRow through
// NumberRow to WholeRow, while Required, WithHelp and WithRefusal take a row by value and return
// it changed, so they can be wrapped around any other. Marks in braces such as {low}, {range} and
// {choices} stay unfilled in the refusals, so a text follows its row's limits when these change.
OptionRow Required(OptionRow row, bool required) {
  row.required = required;
  return row;
}

OptionRow WithHelp(OptionRow row, std::string help) {
  row.help = std::move(help);
  return row;
}

OptionRow WithRefusal(OptionRow row, std::string refusal) {
  row.refusal = std::move(refusal);
  return row;
}

// One range serves the whole row: with a count of 2, as in CentreRow, both numbers are held to the
// same limits.
OptionRow NumbersRow(std::string name, std::string value, size_t count, NumberRange range,
                     std::string refusal, std::string help) {
  return {.name = std::move(name),
          .value = std::move(value),
          .numbers = count,
          .range = range,
          .refusal = std::move(refusal),
          .help = std::move(help)};
}

OptionRow NumberRow(std::string name, std::string value, NumberRange range, std::string refusal,
                    std::string help) {
  return NumbersRow(std::move(name), std::move(value), 1, range, std::move(refusal),
                    std::move(help));
}

OptionRow WholeRow(std::string name, std::string value, NumberRange range, std::string help) {
  // The range is a copy, so a caller can pass plain limits such as {1, 16} and need not mark them
  // as whole.
  range.whole = true;
  // Built in a statement of its own because the next one moves the name away, and the order in
  // which arguments are evaluated is not fixed. For "--grains" it reads "--grains is a whole
  // number {range}".
  std::string refusal = name + " is a whole number {range}";
  return NumberRow(std::move(name), std::move(value), range, std::move(refusal), std::move(help));
}

OptionRow ImageRow() {
  return {.name = "IMAGE", .kind = OptionKind::kOperand, .help = "the image file"};
}

OptionRow CrystalRow() {
  return {.name = "--crystal",
          .value = "CRYSTAL",
          .required = true,
          .help =
              "a last-crystal file, or its nine values\n"
              "system,lattice,a,b,c,gamma,beta,alpha,distance"};
}

OptionRow FormatRow(std::vector<std::string> formats) {
  // Counted before the list is moved into the row below; afterwards the size could no longer be
  // relied on. Two formats give the plain help and three the one that mentions lauetools, so a
  // third format of another kind would need other words.
  const bool peak_list = formats.size() > 2;
  return {
      .name = "--format",
      .choices = std::move(formats),
      .refusal = "--format is {choices}",
      .help = peak_list
                  ? "the table as csv (the default) or json, or the peer's peak list (lauetools)"
                  : "the table as csv (the default) or json"};
}

// The low end 0 is a valid request, not an error: it asks for one thread on every core. The limit
// in the help is made from the same constant as the range, so the two cannot drift apart.
OptionRow ThreadsRow() {
  return NumberRow("--threads", "N", {0, kMostThreads, true},
                   "--threads is a whole number from {low} (one thread on every core) to {high}",
                   "threads of the search, up to " + BoundText(kMostThreads) +
                       "; 0 (the default): one on every core");
}

OptionRow PlacementRow() {
  // The default is named only in the help; the row carries no default value, so the code that
  // reads the option has to supply it.
  return {.name = "--placement",
          .choices = {"back", "transmission", "top"},
          .refusal = "--placement is {choices}",
          .help =
              "the film's place: back (between the source and the crystal, the\n"
              "default), transmission (beyond the crystal) or top (above it)"};
}

OptionRow CalibrationRow() {
  return {.name = "--calibration",
          .value = "FILE",
          .help =
              "the camera: a calibration of this program (IMAGE.calib) or a\n"
              "LaueTools .det; its distance replaces the crystal's"};
}

OptionRow PixelSizeRow() {
  // The small lower limit keeps out 0 and negative sizes, and the refusal says "above 0" in words
  // instead of printing that limit.
  return NumberRow("--pixel-size", "MM", {1e-6, kMaxPixelSizeMm},
                   "--pixel-size is a size in millimetres above 0 and at most {high}",
                   "the size of a pixel in millimetres");
}

OptionRow CentreRow() {
  // Negative values are allowed because the beam may meet the film's plane outside the image, left
  // of or above its first pixel.
  return NumbersRow("--centre", "COL,ROW", 2, {-kMaxCentrePx, kMaxCentrePx},
                    "--centre is COL,ROW: the pixel where the beam meets the film",
                    "the pixel where the beam meets the film (on a top detector the foot\n"
                    "of the normal)");
}

OptionRow FlipRow() {
  return {.name = "--flip",
          .choices = {"none", "x", "y"},
          .refusal = "--flip is {choices}",
          .help = "the image mirrored along x or y (none by default)"};
}

OptionRow MaskRadiusRow() {
  return NumberRow("--mask-radius", "PX", {0.0, kMaxCentrePx},
                   "--mask-radius is a radius in pixels from {low}",
                   "the radius in pixels of the collimator's hole or the beam stop");
}

OptionRow DatasetRow() {
  return {.name = "--dataset",
          .value = "PATH",
          .refusal = "--dataset is the path of a dataset in an HDF5 file, such as /entry/data/data",
          .help = "the dataset of an HDF5 file (by default the signal of the first NXentry)"};
}

OptionRow FrameRow() {
  // The upper limit, 1073741824, still fits a 32-bit int. Counting starts at 0, unlike --rank,
  // which starts at 1.
  return NumberRow("--frame", "K", {0, 1 << 30, true},
                   "--frame is the number of a frame of a stack, counted from {low}",
                   "the frame of a stack, counted from 0 (the first by default)");
}

OptionRow DarkSpotsRow() {
  // A flag takes no value, so the row has neither a range nor a refusal of its own.
  return {.name = "--dark-spots",
          .kind = OptionKind::kFlag,
          .help = "the spots are dark on a light ground (kept in IMAGE.calib)"};
}

OptionRow SpotsFileRow() {
  return {.name = "--spots-file",
          .value = "FILE",
          .help =
              "any CSV with a header naming x_cm and y_cm (film cm, the beam at 0,0)\n"
              "or col and row (pixels, with a calibration), and optionally intensity;\n"
              "or a LaueTools .dat or .cor peak list (pixels)"};
}

OptionRow FilmMaxIndexRow() {
  // Shares its name with MatchMaxIndexRow but has another upper limit, so a table should hold only
  // the one that suits its command.
  return WholeRow("--max-index", "N", {1, kLargestFilmIndex},
                  "the largest index of the planes simulated");
}

OptionRow MatchMaxIndexRow(std::string help, bool required) {
  return Required(WholeRow("--max-index", "N", {1, kLargestCodedIndex}, std::move(help)), required);
}

// The caller gives the range, and {range} in the refusal keeps the message true for whichever
// limits a command chooses.
OptionRow AngularToleranceRow(std::string help, bool required, NumberRange range) {
  return Required(NumberRow("--angular-tolerance", "DEG", range,
                            "--angular-tolerance is a number of degrees {range}", std::move(help)),
                  required);
}

OptionRow IndexToleranceRow(std::string help, bool required, NumberRange range) {
  return Required(NumberRow("--index-tolerance", "T", range,
                            "--index-tolerance is a number {range}", std::move(help)),
                  required);
}

OptionRow ThresholdRow(std::string help) {
  return NumberRow("--threshold", "SIGMA", kThresholdRange, "--threshold is {range} (sigma)",
                   std::move(help));
}

OptionRow MinSeparationRow() {
  // A distance of 0 is accepted, as is a fraction of a pixel, since the range is not marked as
  // whole.
  return NumberRow("--min-separation", "PX", {0.0, 1000.0}, "--min-separation is {range} (pixels)",
                   "the least distance in pixels between two spots");
}

OptionRow MaxSpotsRow(std::string help) {
  return WholeRow("--max-spots", "N", {1, kMaxFilmSpots}, std::move(help));
}

OptionRow GrainsRow(std::string help) {
  return WholeRow("--grains", "K", {1, 16}, std::move(help));
}

OptionRow MinGrainSpotsRow() {
  // The 8 in the help is plain text, while ReadGrainOptions takes the default from GrainSettings;
  // a change there must be made here as well.
  return WholeRow("--min-grain-spots", "N", {2, 100000},
                  "the fewest spots a further grain is sought among (default 8)");
}

OptionRow IndicesRow(std::string name, NumberRange range, std::string refusal, std::string help) {
  OptionRow row =
      NumbersRow(std::move(name), "H,K,L", 3, range, std::move(refusal), std::move(help));
  // The range alone would let 0,0,0 through, as each 0 lies within it, but such indices name no
  // plane. With this set, 0,0,1 passes and 0,0,0 is refused.
  row.nonzero = true;
  return row;
}

OptionRow PlaneRow() {
  // Gives the same refusal as RotationsRow, covering both options in one sentence; a change of
  // wording belongs in both.
  return IndicesRow("--plane", {-999, 999, true},
                    "--plane is three whole numbers H,K,L, not all 0, and --rotations three "
                    "angles A,B,G in degrees",
                    "the plane turned towards the beam");
}

OptionRow RotationsRow() {
  // The angles need not be whole and may all be 0, so 0,12.5,0 is accepted, and so is a turn
  // beyond 360 degrees.
  return {.name = "--rotations",
          .value = "A,B,G",
          .numbers = 3,
          .range = {-1e6, 1e6},
          .refusal =
              "--plane is three whole numbers H,K,L, not all 0, and --rotations three angles A,B,G "
              "in degrees",
          .help = "the turns in degrees about the three axes after it"};
}

OptionRow SolutionFileRow() {
  return {.name = "--solution",
          .value = "FILE",
          .help = "a table of index or identify whose row R gives the orientation"};
}

OptionRow RankRow() {
  return NumberRow("--rank", "R", {1, 1000000, true}, "--rank is a whole number from {low}",
                   "the row of the solution file (default 1)");
}

OptionRow MaterialRow() {
  // The value stays plain text here; whether it names a readable material shows only when
  // ReadMaterialOption loads it.
  return {.name = "--material",
          .value = "FILE",
          .help = "a material file, or the name of one as the material dialogue finds it (SI)"};
}

}  // namespace backlaue
