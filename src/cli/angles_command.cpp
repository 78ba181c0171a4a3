// The batch command "angles": the four rotation pairs that set a plane perpendicular to the beam.
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/batch_table.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/option_groups.h"
#include "cli/option_rows.h"
#include "geometry/geometry.h"
#include "solutions/alternative_rotations.h"
#include "solutions/solution_orientation.h"

namespace backlaue {

namespace {

// Values far beyond any crystal or turn are refused rather than overflowed.
constexpr NumberRange kValueRange{-1e6, 1e6};

// Reads the first three elements without a bounds check, so the list must hold at least three.
// Narrowing to float keeps about seven significant digits.
math::Vec3f ToVec3(const std::vector<double>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// One row of the output: two rotations by name, each with its angle in degrees. The views point at
// string literals, so they stay valid however the row is copied.
struct Pair {
  int number;
  std::string_view first;
  float first_deg;
  std::string_view second;
  float second_deg;
};

}  // namespace

// Built at the first call and kept to the end of the program, because the command context holds a
// reference to it and the table lists hold pointers. The order of the rows is the order of the
// usage and of a "missing" error. In the refusals {range} becomes "from -1000000 to 1000000".
const CommandTable& AnglesCommandTable() {
  static const CommandTable table{
      .name = "angles",
      .options =
          {CrystalRow(),
           Required(NumbersRow(
               "--orientation", "ALPHA,BETA,PHI,OMEGA", 4, kValueRange,
               "--orientation is ALPHA,BETA,PHI in degrees and OMEGA in radians, each {range}",
               "the turns of a solution of identify or index")),
           Required(IndicesRow("--axis", kValueRange,
                               "--axis is the spot-1 plane H,K,L, each {range}, not all 0",
                               "the spot-1 plane of the solution")),
           OnNewLine(Required(IndicesRow("--plane", kValueRange,
                                         "--plane is H,K,L, each {range}, not all 0",
                                         "the plane to set perpendicular to the beam"))),
           FormatRow()},
  };
  return table;
}

// Each reading ends the command with its refusal before anything is computed, and the table goes
// out in one call at the end, so a failed run writes no part of a table.
int RunAnglesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandContext command(AnglesCommandTable(), args, out, err);
  // Must come first: after --help or refused arguments the context holds a status and no parsed
  // arguments.
  if (const auto ended = command.Ended()) return *ended;
  const auto crystal = CrystalOf(command.arguments());
  if (!crystal) return command.Fail(crystal.failure());
  const auto orientation = command.Numbers("--orientation");
  if (!orientation) return command.Fail(orientation.failure());
  const auto axis = command.Numbers("--axis");
  if (!axis) return command.Fail(axis.failure());
  const auto plane = command.Numbers("--plane");
  if (!plane) return command.Fail(plane.failure());

  // The orientation of the solution, its axis from the spot-1 plane, and the plane carried into
  // the laboratory frame by the same five turns.
  SolutionOrientation o;
  // The numbers are taken by position, the first three in degrees and the fourth in radians, with
  // no conversion here.
  o.alpha = static_cast<float>((*orientation)[0]);
  o.beta = static_cast<float>((*orientation)[1]);
  o.phi = static_cast<float>((*orientation)[2]);
  o.omega = static_cast<float>((*orientation)[3]);
  // The axis depends on the three angles, and CarryToLaboratory takes the whole orientation, so
  // this line stands between the two.
  o.axis = SolutionAxis(ToVec3(*axis), o.alpha, o.beta, o.phi, *crystal);
  math::Vec3f p = ToVec3(*plane);
  // The indices need the cell's lengths and angles to become a Cartesian direction; only that
  // direction can be turned into the laboratory frame.
  p = IndicesToCartesian(crystal->lengths, crystal->angles, p);
  p = CarryToLaboratory(o, p);
  math::Vec3f angles{};
  angles = VectorToAngles(p);
  // The other pairs derive from the angles as computed; ShownAngle is applied only to the values
  // printed for pair 1.
  const RotationPairs r = AlternativeRotations(angles[0], angles[1]);
  const Pair pairs[] = {{1, "Alpha", ShownAngle(angles[0]), "Beta", ShownAngle(angles[1])},
                        {2, "Beta", r.beta2, "Alpha", r.alpha2},
                        {3, "Gamma", r.gamma3, "Alpha", r.alpha3},
                        {4, "Gamma", r.gamma4, "Beta", r.beta4}};
  // One angle that is not finite refuses the whole result, before the table is begun; NaN and
  // infinity have no form as JSON numbers.
  for (const Pair& pair : pairs) {
    if (!std::isfinite(pair.first_deg) || !std::isfinite(pair.second_deg)) {
      return command.Fail("the plane has no direction in this cell");
    }
  }
  BatchTable table({"pair", "first", "first_deg", "second", "second_deg"});
  for (const Pair& pair : pairs) {
    // The cells follow the order of the column names above. The names are marked as strings, so
    // JSON shows "first": "Alpha" in quotes and the angles bare.
    table.AddRow({{std::to_string(pair.number)},
                  {std::string(pair.first), true},
                  {ShortestText(pair.first_deg)},
                  {std::string(pair.second), true},
                  {ShortestText(pair.second_deg)}});
  }
  table.Write(out, command->Format());
  return 0;
}

}  // namespace backlaue
