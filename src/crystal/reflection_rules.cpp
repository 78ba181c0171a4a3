// The reflection rules of a lattice, triple by triple.
#include "crystal/reflection_rules.h"

namespace backlaue {

bool IsCandidatePlane(int h, int k, int l, int max_index, CrystalSystem system,
                      BravaisLattice lattice) {
  using namespace reflection_detail;
  return CandidateRulesAllow(
      system, lattice, max_index, h, k, l, [&] { return TripleDivisorMask(h, k, l); },
      [&] { return TripleDivisorMask(h / 2, k / 2, l / 2); });
}

}  // namespace backlaue
