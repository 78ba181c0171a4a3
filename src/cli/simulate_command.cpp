// The batch command "simulate": the drawn spots of a pattern as CSV or JSON rows.
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "cli/material_argument.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue simulate --crystal CRYSTAL --max-index N --plane H,K,L --rotations A,B,G\n"
    "                         [--material FILE] [--format csv|json]\n";
constexpr NumberRange kMaxIndexRange{1, 49, true};
constexpr NumberRange kPlaneRange{-999, 999, true};
constexpr NumberRange kRotationRange{-1e6, 1e6};

}  // namespace

int RunSimulateCommand(const std::vector<std::string>& args, const DataPaths& paths, std::ostream& out,
                       std::ostream& err) {
  const auto fail = [&err](std::string_view message, int status = 2) {
    BatchUsageError(err, "simulate", kUsage, message);
    return status;
  };
  std::string error;
  auto options = ParseBatchOptions(args,
                                   {{"--crystal", true}, {"--max-index", true}, {"--plane", true},
                                    {"--rotations", true}, {"--material", false}},
                                   "", error);
  if (!options) return fail(error);
  if (options->help) {
    out << kUsage;
    return 0;
  }
  auto& given = options->values;

  int status = 0;
  const auto crystal = ParseCrystalArgument(given["--crystal"], error, status);
  if (!crystal) return fail(error, status);

  const auto n = ParseNumbersIn(given["--max-index"], 1, kMaxIndexRange);
  if (!n) return fail("--max-index is a whole number " + RangeText(kMaxIndexRange));
  const auto plane_values = ParseNumbersIn(given["--plane"], 3, kPlaneRange);
  std::array<int16_t, 3> plane{};
  if (plane_values) {
    for (size_t i = 0; i < 3; ++i) plane[i] = static_cast<int16_t>((*plane_values)[i]);
  }
  if (!plane_values || (plane[0] == 0 && plane[1] == 0 && plane[2] == 0)) {
    return fail("--plane is three whole numbers H,K,L, each " + RangeText(kPlaneRange) +
                ", not all 0");
  }
  const auto rotations = ParseNumbersIn(given["--rotations"], 3, kRotationRange);
  if (!rotations) {
    return fail("--rotations is three angles A,B,G in degrees, each " + RangeText(kRotationRange));
  }

  SimulationRequest request;
  request.crystal = *crystal;
  request.max_index = static_cast<int16_t>((*n)[0]);
  request.orientation = PlaneOrientation{
      plane, {static_cast<float>((*rotations)[0]), static_cast<float>((*rotations)[1]),
              static_cast<float>((*rotations)[2])}};
  std::optional<MaterialArgument> material;
  if (given.count("--material") != 0) {
    auto loaded = LoadMaterialArgument(given["--material"], paths);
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
  const bool hexagonal = crystal->system == kHexagonal;
  // The spots are numbered from 1 as in a spots table; `code` keeps the number the pattern gives
  // the spot in its work arrays (empty for a spot drawn but not numbered).
  std::vector<std::string> columns = {"spot", "h", "k", "l", "px", "py", "x_cm", "y_cm", "intensity",
                                      "percent", "code"};
  if (hexagonal) columns.insert(columns.begin() + 3, "i");
  BatchTable table(std::move(columns));
  for (size_t r = 0; r < result.spots.size(); ++r) {
    const SimulatedSpot& s = result.spots[r];
    const bool with_intensity = s.has_intensity;
    std::vector<BatchCell> row = {{std::to_string(r + 1)},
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
  table.Write(out, options->format);
  return 0;
}
