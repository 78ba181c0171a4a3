// The orientation of a solution: the five turns that carry a crystal vector into the laboratory.
#include "solutions/solution_orientation.h"

#include "geometry/geometry.h"

namespace backlaue {

// Turns a solution's angles into an orientation and applies it to vectors. The twist axis is
// computed once from the spot-1 plane and stored, so it must be computed again if alpha, beta or
// phi changes.
SolutionOrientation OrientationOfSolution(const Solution& solution,
                                          const CrystalDefinition& crystal) {
  SolutionOrientation o;
  o.alpha = solution.alpha;
  o.beta = solution.beta;
  o.phi = solution.phi;
  o.omega = solution.omega;
  o.axis = SolutionAxis(DecodeIndexCode(solution.codes[0]), o.alpha, o.beta, o.phi, crystal);
  return o;
}

math::Vec3f SolutionAxis(const math::Vec3f& plane, float alpha, float beta, float phi,
                         const CrystalDefinition& crystal) {
  math::Vec3f axis = plane;
  axis = IndicesToCartesian(crystal.lengths, crystal.angles, axis);
  axis = FourTurns(alpha, beta, phi, axis);
  return axis;
}

math::Vec3f CarryToLaboratory(const SolutionOrientation& orientation, math::Vec3f v) {
  v = FourTurns(orientation.alpha, orientation.beta, orientation.phi, v);
  // The twist comes last because its axis is already in the turned frame; the spot-1 normal lies
  // along it and stays put whatever omega is.
  v = RotateAboutAxis(v, orientation.axis, orientation.omega);
  return v;
}

}  // namespace backlaue
