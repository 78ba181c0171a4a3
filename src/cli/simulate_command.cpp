// The batch command "simulate": the drawn spots of a pattern as CSV or JSON rows.
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

#include "cli/batch_table.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/material_argument.h"
#include "cli/option_rows.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"

namespace backlaue {

const CommandTable& SimulateCommandTable() {
  static const CommandTable table{
      .name = "simulate",
      .options = {CrystalRow(),
                  {.name = "--max-index",
                   .value = "N",
                   .required = true,
                   .numbers = 1,
                   .range = {1, 49, true},
                   .refusal = "--max-index is a whole number {range}",
                   .help = "the largest index of the planes drawn"},
                  {.name = "--plane",
                   .value = "H,K,L",
                   .required = true,
                   .numbers = 3,
                   .range = {-999, 999, true},
                   .nonzero = true,
                   .refusal = "--plane is three whole numbers H,K,L, each {range}, not all 0",
                   .help = "the plane turned towards the beam"},
                  {.name = "--rotations",
                   .value = "A,B,G",
                   .required = true,
                   .numbers = 3,
                   .range = {-1e6, 1e6},
                   .refusal = "--rotations is three angles A,B,G in degrees, each {range}",
                   .help = "the turns in degrees about the three axes after it"},
                  OnNewLine(MaterialRow()),
                  FormatRow()},
  };
  return table;
}

int RunSimulateCommand(const std::vector<std::string>& args, const DataPaths& paths,
                       std::ostream& out, std::ostream& err) {
  const CommandTable& command = SimulateCommandTable();
  const auto fail = [&](std::string_view message, int status = 2) {
    return CommandError(command, err, message, status);
  };
  const auto refuse = [&](std::string_view name) {
    return fail(RefusalText(RowOf(command, name)));
  };
  int status = 0;
  const auto options = ParseCommandArguments(command, args, out, err, status);
  if (!options) return status;

  std::string error;
  const auto crystal = ParseCrystalArgument(options->Text("--crystal"), error, status);
  if (!crystal) return fail(error, status);

  const auto n = WholeOf(RowOf(command, "--max-index"), options->Text("--max-index"));
  if (!n) return refuse("--max-index");
  const auto plane_values = NumbersOf(RowOf(command, "--plane"), options->Text("--plane"));
  if (!plane_values) return refuse("--plane");
  std::array<int16_t, 3> plane{};
  for (size_t i = 0; i < 3; ++i) plane[i] = static_cast<int16_t>((*plane_values)[i]);
  const auto rotations = NumbersOf(RowOf(command, "--rotations"), options->Text("--rotations"));
  if (!rotations) return refuse("--rotations");

  SimulationRequest request;
  request.crystal = *crystal;
  request.max_index = static_cast<int16_t>(*n);
  request.orientation =
      PlaneOrientation{plane,
                       {static_cast<float>((*rotations)[0]), static_cast<float>((*rotations)[1]),
                        static_cast<float>((*rotations)[2])}};
  std::optional<MaterialArgument> material;
  if (options->Has("--material")) {
    auto loaded = LoadMaterialArgument(options->Text("--material"), paths);
    if (!loaded) return fail(loaded.error, ExitStatus(loaded.kind));
    material = std::move(*loaded);
    request.material = material->material.get();
    request.spectrum = material->spectrum.get();
  }

  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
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
    if (hexagonal) row.insert(row.begin() + 3, {std::to_string(-(s.h + s.k))});
    table.AddRow(std::move(row));
  }
  table.Write(out, options->Format());
  return 0;
}

}  // namespace backlaue
