// The shared rules of the crystal layer: reflection rules for both of their users, index codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>

#include "crystal/index_code.h"
#include "crystal/reflection_rules.h"
#include "simulation/simulate.h"
#include "simulation/work_arrays.h"

using namespace backlaue;

namespace {

// Checks two shared pieces of the crystal layer by going through whole ranges of index triples.
// For the reflection rules, each lattice case and index limit builds one table, whose answers are
// compared with the functions that judge a single triple, and then candidates with simulated
// planes. For the index codes, each triple is encoded, decoded, split into digits and recovered
// from a spot code.
struct LatticeCase {
  CrystalSystem system;
  BravaisLattice lattice;
};

const LatticeCase kLattices[] = {
    {CrystalSystem::kCubic, BravaisLattice::kPrimitive},
    {CrystalSystem::kCubic, BravaisLattice::kBodyCentred},
    {CrystalSystem::kCubic, BravaisLattice::kFaceCentred},
    {CrystalSystem::kTetragonal, BravaisLattice::kBodyCentred},
    {CrystalSystem::kOrthorhombic, BravaisLattice::kCentredA},
    {CrystalSystem::kOrthorhombic, BravaisLattice::kCentredB},
    {CrystalSystem::kOrthorhombic, BravaisLattice::kCentredC},
    {CrystalSystem::kMonoclinic, BravaisLattice::kCentredC},
    {CrystalSystem::kHexagonal, BravaisLattice::kPrimitive},
    {CrystalSystem::kHexagonal, BravaisLattice::kRhombohedralOnHexagonal},
    {CrystalSystem::kTriclinic, BravaisLattice::kPrimitive},
};

TEST(ReflectionRules, TheTabulatedRulesAreTheRulesOfEachTriple) {
  // The candidate planes and the simulation apply one rule set, tabulated or triple by triple;
  // they differ only in the range of the fourth index on the rhombohedral lattice.
  for (const LatticeCase& lc : kLattices) {
    // Limits below 3, multiples of 3 and one between them, because the rhombohedral range depends
    // on n / 3 in whole numbers.
    for (const int n : {1, 2, 3, 6, 7, 12}) {
      const ReflectionRules rules(lc.system, lc.lattice, n);
      for (int h = -n; h <= n; ++h) {
        for (int k = -n; k <= n; ++k) {
          for (int l = -n; l <= n; ++l) {
            // The divisor is passed in by the caller. For 0 0 0 it is 0, and that triple is put to
            // both forms of the rules as well.
            const int g = std::gcd(std::gcd(std::abs(h), std::abs(k)), std::abs(l));
            const std::string where = std::to_string(CodeOf(lc.system)) + "/" +
                                      std::to_string(CodeOf(lc.lattice)) + " N " +
                                      std::to_string(n) + ": " + std::to_string(h) + " " +
                                      std::to_string(k) + " " + std::to_string(l);
            const bool candidate = rules.IsCandidate(h, k, l, g);
            const bool simulated = rules.IsSimulated(h, k, l, g);
            ASSERT_EQ(candidate, IsCandidatePlane(h, k, l, n, lc.system, lc.lattice)) << where;
            ASSERT_EQ(simulated,
                      IsSimulatedTriple(lc.system, lc.lattice, static_cast<int16_t>(n), h, k, l))
                << where;
            // With n = 7, n / 3 is 2 and the bound on |h + k| is 4, the same as for n = 6; with n
            // = 1 or 2 the bound is 0, so only planes with h = -k remain.
            const bool outside_rhombohedral_range =
                lc.system == CrystalSystem::kHexagonal &&
                lc.lattice == BravaisLattice::kRhombohedralOnHexagonal &&
                std::abs(h + k) > 2 * (n / 3);
            // An equality, so it fails both when the simulation drops a plane it should keep and
            // when it keeps one that is no candidate.
            ASSERT_EQ(simulated, candidate && !outside_rhombohedral_range) << where;
          }
        }
      }
    }
  }
}

TEST(IndexCode, EveryCodableTripleComesBackFromItsCodeAndFromItsSpotCode) {
  for (int h = -kLargestCodedIndex; h <= kLargestCodedIndex; ++h) {
    for (int k = -kLargestCodedIndex; k <= kLargestCodedIndex; ++k) {
      for (int l = -kLargestCodedIndex; l <= kLargestCodedIndex; ++l) {
        const int32_t code = IndexCode(h, k, l);
        const math::Vec3f back = DecodeIndexCode(code);
        // Exact comparison is right here, since a float holds such small whole numbers without
        // rounding.
        ASSERT_EQ(back[0], static_cast<float>(h));
        ASSERT_EQ(back[1], static_cast<float>(k));
        ASSERT_EQ(back[2], static_cast<float>(l));
        // Tens digit (plus 5 for a negative index), then units, for each index.
        const std::array<int, 6> digit = IndexCodeDigits(code);
        const int triple[3] = {h, k, l};
        for (size_t i = 0; i < 3; ++i) {
          // For example -12 gives the digits 6 and 2, and 7 gives 0 and 7. As 5 is added for the
          // sign, the tens digit itself can be 4 at most.
          ASSERT_EQ(digit[2 * i], std::abs(triple[i]) / 10 + (triple[i] < 0 ? 5 : 0)) << code;
          ASSERT_EQ(digit[2 * i + 1], std::abs(triple[i]) % 10) << code;
        }
        // The spot's number, of either sign, must not leak into the index code or change the signs
        // of the indices.
        for (const int number : {1, -1, 2146, -2146}) {  // spot codes that fit 32 bits
          ASSERT_EQ(IndexCodeOfSpot(static_cast<int32_t>(SpotCode(number, h, k, l))), code);
        }
      }
    }
  }
}

}  // namespace
