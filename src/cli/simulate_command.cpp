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
#include "materials/material_file.h"
#include "materials/material_path.h"
#include "simulation/levels.h"
#include "simulation/simulate.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue simulate --crystal CRYSTAL --max-index N --plane H,K,L --rotations A,B,G\n"
    "                         [--material FILE] [--format csv|json]\n";
constexpr int kLargestMaxIndex = 49;

}  // namespace

int RunSimulateCommand(const std::vector<std::string>& args, const DataPaths& paths, std::ostream& out,
                       std::ostream& err) {
  const auto fail = [&err](std::string_view message) {
    return BatchUsageError(err, "simulate", kUsage, message);
  };
  std::string error;
  auto options = ParseBatchOptions(args,
                                   {{"--crystal", true}, {"--max-index", true}, {"--plane", true},
                                    {"--rotations", true}, {"--material", false}},
                                   "", error);
  if (!options) return fail(error);
  auto& given = options->values;

  int status = 0;
  const auto crystal = ParseCrystalArgument(given["--crystal"], err, status);
  if (!crystal) return status;

  const auto n = ParseNumberList(given["--max-index"], 1);
  if (!n || (*n)[0] != std::floor((*n)[0]) || (*n)[0] < 1 || (*n)[0] > kLargestMaxIndex) {
    return fail("--max-index is a whole number from 1 to 49");
  }
  const auto plane_values = ParseNumberList(given["--plane"], 3);
  bool plane_ok = plane_values.has_value();
  std::array<int16_t, 3> plane{};
  if (plane_ok) {
    for (size_t i = 0; i < 3; ++i) {
      const double v = (*plane_values)[i];
      plane_ok = plane_ok && v == std::floor(v) && std::fabs(v) <= 999;
      if (plane_ok) plane[i] = static_cast<int16_t>(v);
    }
    plane_ok = plane_ok && (plane[0] != 0 || plane[1] != 0 || plane[2] != 0);
  }
  if (!plane_ok) return fail("--plane is three whole numbers H,K,L, not all 0");
  const auto rotations = ParseNumberList(given["--rotations"], 3);
  bool rotations_ok = rotations.has_value();
  for (size_t i = 0; rotations_ok && i < 3; ++i) {
    rotations_ok = std::isfinite((*rotations)[i]) && std::fabs((*rotations)[i]) <= 1e6;
  }
  if (!rotations_ok) return fail("--rotations is three angles A,B,G in degrees");

  SimulationRequest request;
  request.crystal = *crystal;
  request.max_index = static_cast<int16_t>((*n)[0]);
  request.orientation = PlaneOrientation{
      plane, {static_cast<float>((*rotations)[0]), static_cast<float>((*rotations)[1]),
              static_cast<float>((*rotations)[2])}};
  std::optional<MaterialData> material;
  std::optional<SpectrumWeights> spectrum;
  if (given.count("--material") != 0) {
    // A material file as given, else by its name as the dialogue finds it (SI or SI.mat finds
    // the installed sample).
    std::filesystem::path file = given["--material"];
    std::error_code missing;  // a name too long for the system or a loop of links is only not there
    if (!std::filesystem::exists(file, missing)) {
      std::string name = given["--material"];
      if (file.extension() == ".mat") name.resize(name.size() - 4);
      file = MaterialFileToRead(paths, name);
    }
    material = LoadMaterialFile(paths, file);
    if (!material) {
      err << "simulate: cannot read the material " << given["--material"] << " with its element files\n";
      return 1;
    }
    spectrum = LoadSpectrumWeights(paths);
    if (!spectrum) {
      err << "simulate: cannot read the spectrum weights fuenpel.pel\n";
      return 1;
    }
    request.material = &*material;
    request.spectrum = &*spectrum;
  }

  WorkArrays work;
  float max_intensity = 0.0f;
  const SimulationResult result = SimulatePattern(request, work, max_intensity);
  float run_max = 0.0f;
  for (const SimulatedSpot& s : result.spots) {
    if (s.has_intensity && s.intensity > run_max) run_max = s.intensity;
  }
  BatchTable table({"spot", "h", "k", "l", "px", "py", "x_cm", "y_cm", "intensity", "percent"});
  for (const SimulatedSpot& s : result.spots) {
    const bool with_intensity = s.has_intensity;
    table.AddRow({{s.number != 0 ? std::to_string(s.number) : ""},
                  {std::to_string(s.h)},
                  {std::to_string(s.k)},
                  {std::to_string(s.l)},
                  {std::to_string(s.px)},
                  {std::to_string(s.py)},
                  {FloatText(s.x_cm)},
                  {FloatText(s.y_cm)},
                  {with_intensity ? FloatText(s.intensity) : ""},
                  {with_intensity ? FloatText(IntensityPercent(s.intensity, run_max)) : ""}});
  }
  table.Write(out, options->format);
  return 0;
}
