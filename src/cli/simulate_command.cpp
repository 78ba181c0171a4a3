// The batch command "simulate": the drawn spots of a pattern as CSV or JSON rows.
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"

namespace backlaue {

// Turns the command line into a SimulationRequest, runs SimulatePattern on it and writes the drawn
// spots as a table, one row to a spot. The option table built here goes to a CommandContext,
// through which RunSimulateCommand reads its values; a refused value ends the command through Fail
// before anything is simulated. The spots are then passed over twice, first for the strongest
// intensity and then for the rows, since a row's percentage needs that maximum.
const CommandTable& SimulateCommandTable() {
  static const CommandTable table{
      .name = "simulate",
      .options = {CrystalRow(),
                  Required(WithHelp(FilmMaxIndexRow(), "the largest index of the planes drawn")),
                  Required(WithRefusal(
                      PlaneRow(), "--plane is three whole numbers H,K,L, each {range}, not all 0")),
                  Required(
                      WithRefusal(RotationsRow(),
                                  "--rotations is three angles A,B,G in degrees, each {range}")),
                  OnNewLine(MaterialRow()), FormatRow()},
  };
  return table;
}

int RunSimulateCommand(const std::vector<std::string>& args, const DataPaths& paths,
                       std::ostream& out, std::ostream& err) {
  const CommandContext command(SimulateCommandTable(), args, out, err);
  // A value here is the exit code of a command that is already over, so the options are read only
  // past this line.
  if (const auto ended = command.Ended()) return *ended;
  const auto crystal = CrystalOf(command.arguments());
  if (!crystal) return command.Fail(crystal.failure());
  const auto n = command.Whole("--max-index");
  if (!n) return command.Fail(n.failure());
  const auto plane_values = command.Numbers("--plane");
  if (!plane_values) return command.Fail(plane_values.failure());
  // The casts to int16_t check nothing themselves; they rely on the option table having refused
  // indices outside its range.
  std::array<int16_t, 3> plane{};
  for (size_t i = 0; i < 3; ++i) plane[i] = static_cast<int16_t>((*plane_values)[i]);
  const auto rotations = command.Numbers("--rotations");
  if (!rotations) return command.Fail(rotations.failure());

  SimulationRequest request;
  request.crystal = *crystal;
  request.max_index = static_cast<int16_t>(*n);
  request.orientation =
      PlaneOrientation{plane,
                       {static_cast<float>((*rotations)[0]), static_cast<float>((*rotations)[1]),
                        static_cast<float>((*rotations)[2])}};
  // Two layers: the Result fails for a refused option, and the value inside is empty when no
  // material is given. The request takes plain pointers from it, so `material` must stay in scope
  // until SimulatePattern has returned.
  const auto material = ReadMaterialOption(command.arguments(), paths);
  if (!material) return command.Fail(material.failure());
  if (*material) {
    request.material = (*material)->material.get();
    request.spectrum = (*material)->spectrum.get();
  }

  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  // Taken over the drawn spots alone, apart from the max_intensity that SimulatePattern fills.
  // Spots without an intensity are passed over, so it stays 0 when none has one.
  float run_max = 0.0f;
  for (const SimulatedSpot& s : result.spots) {
    if (s.has_intensity && s.intensity > run_max) run_max = s.intensity;
  }
  // On hexagonal axes the fourth (Miller-Bravais) index i = -(h + k) stands between k and l.
  const bool hexagonal = crystal->system == CrystalSystem::kHexagonal;
  // The spots are numbered from 1 as in a spots table; `code` keeps the number the pattern gives
  // the spot in its work arrays (empty for a spot drawn but not numbered).
  std::vector<std::string> columns = {"spot", "h",    "k",         "l",       "px",  "py",
                                      "x_cm", "y_cm", "intensity", "percent", "code"};
  // Position 3 follows spot, h and k. The rows below insert their value at the same position, and
  // the two must change together.
  if (hexagonal) columns.insert(columns.begin() + 3, "i");
  BatchTable table(std::move(columns));
  for (size_t r = 0; r < result.spots.size(); ++r) {
    const SimulatedSpot& s = result.spots[r];
    const bool with_intensity = s.has_intensity;
    std::vector<BatchCell> row = {
        {std::to_string(r + 1)},
        {std::to_string(s.h)},
        {std::to_string(s.k)},
        {std::to_string(s.l)},
        {std::to_string(s.px)},
        {std::to_string(s.py)},
        {ShortestText(s.x_cm)},
        {ShortestText(s.y_cm)},
        {with_intensity ? ShortestText(s.intensity) : ""},
        {with_intensity ? ShortestText(IntensityPercent(s.intensity, run_max)) : ""},
        {s.number != 0 ? std::to_string(s.number) : ""}};
    // For h = 2 and k = -1 the cell holds -(2 + -1) = -1.
    if (hexagonal) row.insert(row.begin() + 3, {std::to_string(-(s.h + s.k))});
    table.AddRow(std::move(row));
  }
  table.Write(out, command->Format());
  return 0;
}

}  // namespace backlaue
