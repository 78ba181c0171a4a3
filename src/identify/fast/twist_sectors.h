// The twists of one first plane that the further spots surely refuse, sector by sector.
//
// Once the first plane is fixed, a verification pass turns every further spot back by the four
// turns of the plane and by its twist tau about the first spot (tau = omega in the pass with
// +omega, -omega in the other). In fractional indices spot s then lies at
//   f(tau) = F0 + cos(tau) F1 + sin(tau) F2,
// a function of tau alone, whatever the second plane. A sector of twists [tau_m - h, tau_m + h]
// is refused by spot s when IndexSpot, in attempt 0, surely refuses every triple within
//   radius_base + h * (length of the index row) * (length of the spot across the axis)
// of f(tau_m): the exact path's rounding (radius_base, as for a pair) and the turn by at most h
// (which moves the vector by at most h times its length across the axis). The proof is the one
// IndexSpotRefusesBox makes for the usual box too wide for its tables, multiplier by multiplier.
//
// The sectors of the full turn are looked at coarse first; those that no further spot refuses are
// halved and looked at again, down to the finest sectors. A pass whose twist lies, within its
// error bound, only in refused sectors is surely rejected; a first plane without an allowed
// sector has no pass that can be accepted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "identify/fast/sure_rejection.h"

namespace backlaue {

// What one further spot of one first plane gives the sector test.
struct TwistSpot {
  math::Vec3d f0{}, f1{}, f2{};
  math::Vec3d base{};       // radius_base of the spot
  math::Vec3d slope{};      // growth of the radius with the half width of a sector
  math::Vec3d magnitude{};  // bound of |f_j| over the whole turn
};
// The further spots (3 on) of a first plane, in their order.
void MakeTwistSpots(const RejectionFrame& frame, const RejectionFirstPlane& first,
                    std::vector<TwistSpot>& spots);

// The settings of IndexSpot as the test takes them, shared by every first plane of a search.
struct SectorTest {
  bool usable = false;
  bool rhombohedral = false;  // no shrink in attempt 0
  double near = 0.0;          // the index tolerance with its margin
  double reach = 0.0;         // the nearest integer, when near, is within this distance
  double bound = 0.0;         // an integer index above this in magnitude is refused
  double multiplier_limit = 0.0;
};
SectorTest PrepareSectorTest(const RejectionFrame& frame);

// The radius of the sector boxes of a spot for sectors of half width h, component by component.
math::Vec3d SectorRadius(const TwistSpot& spot, double h);

// refused[k] = 1 when the spot refuses every twist within h of the sector centre whose cosine and
// sine are cosines[k], sines[k]; otherwise left as it is. Chooses the processor's vector
// instructions when it has them (single precision, with room for its rounding: it refuses no sector
// that the plain loop keeps); `vector` false forces the plain loop. The arrays must hold a whole
// number of eight entries (the ones past `count` are read and ignored).
void RefuseSectors(const SectorTest& test, const TwistSpot& spot, double h, const double* cosines,
                   const double* sines, size_t count, uint8_t* refused, bool vector = true);

// The twist sectors of the full turn: kCoarse sectors, halved kLevels times.
class TwistSectors {
 public:
  static constexpr int kCoarse = 900;
  static constexpr int kLevels = 4;
  static constexpr int kFinest = kCoarse << kLevels;

  explicit TwistSectors(const RejectionFrame& frame);
  bool usable() const { return test_.usable; }

  // Working space of one thread.
  struct Scratch {
    std::vector<uint32_t> live, next;
    std::vector<double> cosines, sines;
    std::vector<uint8_t> refused;
    std::vector<TwistSpot> spots;
    std::vector<uint32_t> allowed;  // finest sectors that no further spot refuses, in order
    // The further spots in the order they are tried, the most refusing first: the order follows
    // the counts of coarse sectors each has been shown and has refused on this thread.
    std::vector<int> order;
    std::vector<uint64_t> shown, refusing;
    int planes_since_order = 0;
  };

  // Finds the allowed finest sectors of a first plane into scratch.allowed.
  void FindAllowed(const RejectionFrame& frame, const RejectionFirstPlane& first,
                   Scratch& scratch) const;

  // Whether a pass whose signed twist has cosine and sine (c, s), within d of the exact one, may
  // lie in an allowed sector.
  static bool MayPass(const std::vector<uint32_t>& allowed, double c, double s, double d);

 private:
  // Cosines and sines of the sector centres, level by level.
  struct Centres {
    std::array<std::vector<double>, kLevels + 1> cosines, sines;
  };
  static const Centres& SectorCentres();

  SectorTest test_;
  const Centres& centres_;
};

}  // namespace backlaue
