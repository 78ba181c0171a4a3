// The orientation of a solution: the five turns that carry a crystal vector into the laboratory.
#include "solutions/solution_orientation.h"

#include "geometry/geometry.h"

namespace backlaue {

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

Vec3 SolutionAxis(const Vec3& plane, float alpha, float beta, float phi,
                  const CrystalDefinition& crystal) {
  Vec3 axis = plane;
  axis = IndicesToCartesian(crystal.lengths, crystal.angles, axis);
  axis = FourTurns(alpha, beta, phi, axis);
  return axis;
}

Vec3 CarryToLaboratory(const SolutionOrientation& orientation, Vec3 v) {
  v = FourTurns(orientation.alpha, orientation.beta, orientation.phi, v);
  v = RotateAboutAxis(v, orientation.axis, orientation.omega);
  return v;
}

}  // namespace backlaue
