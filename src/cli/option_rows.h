// The rows that several batch commands share: the crystal, the table's format, the threads, the
// camera, the image's calibration and the orientation drawn over it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace backlaue {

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
OptionRow MatchMaxIndexRow(std::string help, bool required);
OptionRow AngularToleranceRow(std::string help, bool required);
OptionRow IndexToleranceRow(std::string help, bool required);
OptionRow PlaneRow();
OptionRow RotationsRow();
OptionRow SolutionFileRow();
OptionRow RankRow();
OptionRow MaterialRow();

}  // namespace backlaue
