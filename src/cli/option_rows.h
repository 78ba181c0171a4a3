// The rows that several batch commands share: the crystal, the table's format, the threads, the
// camera, the image's calibration and the orientation drawn over it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace backlaue {

// The same row required, with another help line, or with another refusal.
OptionRow Required(OptionRow row, bool required = true);
OptionRow WithHelp(OptionRow row, std::string help);
OptionRow WithRefusal(OptionRow row, std::string refusal);

// A numeric option of `count` comma-separated numbers within `range` (NAME VALUE), of one number,
// and of one whole number, refused as "NAME is a whole number {range}".
OptionRow NumbersRow(std::string name, std::string value, size_t count, NumberRange range,
                     std::string refusal, std::string help);
OptionRow NumberRow(std::string name, std::string value, NumberRange range, std::string refusal,
                    std::string help);
OptionRow WholeRow(std::string name, std::string value, NumberRange range, std::string help);

// IMAGE: the image file of the film commands.
OptionRow ImageRow();
// --crystal CRYSTAL: a last-crystal file or its nine values.
OptionRow CrystalRow();
// --format csv|json, and the formats of a command that writes others too (the first the default).
OptionRow FormatRow(std::vector<std::string> formats = {"csv", "json"});
// --threads N: from 0 (the default: one thread on every core) to kMostThreads, for every command
// that searches.
OptionRow ThreadsRow();

// The camera of the commands that read spots: --placement and --calibration.
OptionRow PlacementRow();
OptionRow CalibrationRow();
// The image's calibration: --pixel-size, --centre, --flip, --mask-radius, and which image of a
// file: --dataset (HDF5) and --frame (of a stack).
OptionRow PixelSizeRow();
OptionRow CentreRow();
OptionRow FlipRow();
OptionRow MaskRadiusRow();
OptionRow DatasetRow();
OptionRow FrameRow();
// --dark-spots: the film's spots are dark on a light ground.
OptionRow DarkSpotsRow();
// --spots-file FILE: a spots table or a peer's peak list.
OptionRow SpotsFileRow();

// The orientation of the film commands: --max-index (up to the simulation's limit), --plane with
// --rotations, or --solution with --rank, and --material.
OptionRow FilmMaxIndexRow();
// The matching of spots with planes in index, refine and map: the largest index of the planes
// (1 to the largest coded index), the angular tolerance (above 0, at most 10 degrees) and the
// index tolerance (above 0, at most 0.5), each with the command's help line.
// The tolerances of the matching (identify searches wider, with its own ranges).
inline constexpr NumberRange kMatchAngularRange{0.0, 10.0, false, true};
inline constexpr NumberRange kMatchIndexRange{0.0, 0.5, false, true};
OptionRow MatchMaxIndexRow(std::string help, bool required);
OptionRow AngularToleranceRow(std::string help, bool required,
                              NumberRange range = kMatchAngularRange);
OptionRow IndexToleranceRow(std::string help, bool required, NumberRange range = kMatchIndexRange);
// The spot search of spots and map: --threshold SIGMA, --min-separation PX and --max-spots N.
OptionRow ThresholdRow(std::string help);
OptionRow MinSeparationRow();
OptionRow MaxSpotsRow(std::string help);
// The grains of index and map: --grains K and --min-grain-spots N.
OptionRow GrainsRow(std::string help);
OptionRow MinGrainSpotsRow();
// A plane H,K,L, not all 0, each within `range`.
OptionRow IndicesRow(std::string name, NumberRange range, std::string refusal, std::string help);
OptionRow PlaneRow();
OptionRow RotationsRow();
OptionRow SolutionFileRow();
OptionRow RankRow();
OptionRow MaterialRow();

}  // namespace backlaue
