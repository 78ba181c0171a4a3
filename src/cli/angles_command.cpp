// The batch command "angles": the four rotation pairs that set a plane perpendicular to the beam.
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/commands.h"
#include "geometry/geometry.h"
#include "solutions/solution_orientation.h"
#include "solutions/alternative_rotations.h"

namespace {

constexpr std::string_view kUsage =
    "usage: backlaue angles --crystal CRYSTAL --orientation ALPHA,BETA,PHI,OMEGA --axis H,K,L\n"
    "                       --plane H,K,L [--format csv|json]\n";
// Values far beyond any crystal or turn are refused rather than overflowed.
constexpr NumberRange kValueRange{-1e6, 1e6};

// `count` numbers within kValueRange; with `nonzero`, not all of them 0.
std::optional<std::vector<double>> Values(const std::string& text, size_t count, bool nonzero) {
  auto v = ParseNumbersIn(text, count, kValueRange);
  if (!v) return std::nullopt;
  if (nonzero && std::all_of(v->begin(), v->end(), [](double x) { return x == 0.0; })) {
    return std::nullopt;
  }
  return v;
}

Vec3 ToVec3(const std::vector<double>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

struct Pair {
  int number;
  std::string_view first;
  float first_deg;
  std::string_view second;
  float second_deg;
};

}  // namespace

int RunAnglesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](std::string_view message) {
    return BatchUsageError(err, "angles", kUsage, message);
  };
  std::string error;
  auto options = ParseBatchOptions(
      args, {{"--crystal", true}, {"--orientation", true}, {"--axis", true}, {"--plane", true}}, "",
      error);
  if (!options) return fail(error);
  if (options->help) {
    out << kUsage;
    return 0;
  }
  auto& given = options->values;

  int status = 0;
  const auto crystal = ParseCrystalArgument(given["--crystal"], error, status);
  if (!crystal) {
    BatchUsageError(err, "angles", kUsage, error);
    return status;
  }
  const std::string each = ", each " + RangeText(kValueRange);
  const auto orientation = Values(given["--orientation"], 4, false);
  if (!orientation) {
    return fail("--orientation is ALPHA,BETA,PHI in degrees and OMEGA in radians" + each);
  }
  const auto axis = Values(given["--axis"], 3, true);
  if (!axis) return fail("--axis is the spot-1 plane H,K,L" + each + ", not all 0");
  const auto plane = Values(given["--plane"], 3, true);
  if (!plane) return fail("--plane is H,K,L" + each + ", not all 0");

  // The orientation of the solution, its axis from the spot-1 plane, and the plane carried into
  // the laboratory frame by the same five turns.
  SolutionOrientation o;
  o.alpha = static_cast<float>((*orientation)[0]);
  o.beta = static_cast<float>((*orientation)[1]);
  o.phi = static_cast<float>((*orientation)[2]);
  o.omega = static_cast<float>((*orientation)[3]);
  o.axis = SolutionAxis(ToVec3(*axis), o.alpha, o.beta, o.phi, *crystal);
  Vec3 p = ToVec3(*plane);
  IndicesToCartesian(crystal->lengths, crystal->angles, p);
  p = CarryToLaboratory(o, p);
  Vec3 angles{};
  VectorToAngles(p, angles);
  const RotationPairs r = AlternativeRotations(angles[0], angles[1]);
  const Pair pairs[] = {{1, "Alpha", ShownAngle(angles[0]), "Beta", ShownAngle(angles[1])},
                        {2, "Beta", r.beta2, "Alpha", r.alpha2},
                        {3, "Gamma", r.gamma3, "Alpha", r.alpha3},
                        {4, "Gamma", r.gamma4, "Beta", r.beta4}};
  for (const Pair& pair : pairs) {
    if (!std::isfinite(pair.first_deg) || !std::isfinite(pair.second_deg)) {
      return fail("the plane has no direction in this cell");
    }
  }
  BatchTable table({"pair", "first", "first_deg", "second", "second_deg"});
  for (const Pair& pair : pairs) {
    table.AddRow({{std::to_string(pair.number)},
                  {std::string(pair.first), true},
                  {ShortestText(pair.first_deg)},
                  {std::string(pair.second), true},
                  {ShortestText(pair.second_deg)}});
  }
  table.Write(out, options->format);
  return 0;
}
