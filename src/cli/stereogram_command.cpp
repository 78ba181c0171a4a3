// The batch command "stereogram": the stereographic projection of the plane poles of an
// orientation.
#include <ostream>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/film_options.h"
#include "cli/option_rows.h"
#include "solutions/stereogram.h"

namespace backlaue {

// Calculates where the plane poles of one crystal orientation fall in a stereographic projection
// and writes a row for each. RunStereogramCommand lets ParseOrientationOptions settle the crystal,
// the orientation and the largest index, turns the orientation into a matrix and passes it to
// StereographicPoles. The order of the poles is kept in the table.
const CommandTable& StereogramCommandTable() {
  static const CommandTable table{
      .name = "stereogram",
      .options = {CrystalRow(), ShownAs(PlaneRow(), "(--plane H,K,L"),
                  ShownAs(RotationsRow(), "--rotations A,B,G |"),
                  ShownAs(SolutionFileRow(), "--solution FILE"),
                  ShownAs(RankRow(), "[--rank R])", true),
                  Required(WithHelp(FilmMaxIndexRow(), "the largest index of the poles")),
                  FormatRow()},
  };
  return table;
}

int RunStereogramCommand(const std::vector<std::string>& args, const DataPaths& paths,
                         std::ostream& out, std::ostream& err) {
  const CommandContext command(StereogramCommandTable(), args, out, err);
  if (const auto ended = command.Ended()) return *ended;
  const auto read = ParseOrientationOptions(command->options, paths);
  if (!read) return command.Fail(read.failure());
  // The table requires --crystal, so that an orientation is always there.
  const FilmOverlaySource& source = **read;

  // The matrix is copied element by element into the Mat3d that StereographicPoles is given.
  const MatrixOrientation u = OrientationMatrix(source.crystal, source.orientation);
  math::Mat3d matrix{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) matrix[i][j] = u.u[i][j];
  }
  const std::vector<StereoPole> poles =
      StereographicPoles(source.crystal, matrix, source.max_index);

  // On hexagonal axes the fourth (Miller-Bravais) index i = -(h + k) stands between k and l, as
  // simulate writes it.
  const bool hexagonal = source.crystal.system == CrystalSystem::kHexagonal;
  std::vector<std::string> columns = {"h", "k", "l", "x", "y", "hemisphere"};
  // Position 2, not the 3 of simulate, because this table has no spot number in front. The rows
  // must insert at the same position.
  if (hexagonal) columns.insert(columns.begin() + 2, "i");
  BatchTable table(std::move(columns));
  for (const StereoPole& pole : poles) {
    // The cells follow the order of the columns above. x and y are narrowed to float before they
    // become text, so the digits written are those of a float.
    std::vector<BatchCell> row = {{std::to_string(pole.h)},
                                  {std::to_string(pole.k)},
                                  {std::to_string(pole.l)},
                                  {ShortestText(static_cast<float>(pole.x))},
                                  {ShortestText(static_cast<float>(pole.y))},
                                  {pole.hemisphere == Hemisphere::kSource ? "+" : "-", true}};
    // For h = 1 and k = 1 the cell holds -(1 + 1) = -2.
    if (hexagonal) row.insert(row.begin() + 2, {std::to_string(-(pole.h + pole.k))});
    table.AddRow(std::move(row));
  }
  table.Write(out, command->Format());
  return 0;
}

}  // namespace backlaue
