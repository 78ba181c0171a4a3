// Unit directions grouped into cells on the sphere, to find those whose cosine with a given
// direction lies in a window without looking at every one of them.
//
// A cell is a cap of the sphere: a unit centre c and an angular radius rho. For a direction u at
// the angle alpha from c, every member lies between the angles alpha - rho and alpha + rho from
// u. A cell whose cosines over that range lie wholly outside the window holds no member inside
// it. The margins (1e-5 on the cosines, 1e-6 on the radius) are far more than the 1e-6 by which
// the single-precision cosines of unit vectors (three products and two sums) can differ from the
// exact ones, so no member that the single-precision test would keep is ever passed over.
#include "identify/fast/direction_cells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace backlaue {

namespace {
constexpr double kRadiusMargin = 1e-6;
constexpr float kMargin = 1e-5f;
constexpr float kCosineSlack = 1e-6f;  // the error of d
// 1 - d^2 for d off by kCosineSlack, and room for |d| to exceed 1 by rounding (the sum stays
// positive).
constexpr float kSineSlack = 4e-6f;
constexpr double kGridDivisor = 16.0;
constexpr uint32_t kChunk = 32;  // member slots tested together

// About eight directions to a cell keeps both the cells and the members looked at few.
int GridFor(size_t directions) {
  const double g = std::sqrt(static_cast<double>(directions)) / kGridDivisor;
  return std::clamp(static_cast<int>(std::lround(g)), 1, 32);
}

// The face is the axis of the largest component and its sign; the square comes from the other
// two components divided by that one, each in [-1, 1].
uint32_t CellOf(float x, float y, float z, int grid) {
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  int face = 0;
  float p = 0.0f, q = 0.0f, w = 0.0f;
  if (ax >= ay && ax >= az) {
    face = x >= 0.0f ? 0 : 1;
    p = y, q = z, w = ax;
  } else if (ay >= az) {
    face = y >= 0.0f ? 2 : 3;
    p = x, q = z, w = ay;
  } else {
    face = z >= 0.0f ? 4 : 5;
    p = x, q = y, w = az;
  }
  auto square = [grid](float t) {
    const int s = static_cast<int>((t + 1.0f) * 0.5f * static_cast<float>(grid));
    return std::clamp(s, 0, grid - 1);
  };
  if (!(w > 0.0f)) return 0;  // a zero or undefined vector: any cell will do
  return static_cast<uint32_t>((face * grid + square(p / w)) * grid + square(q / w));
}
}  // namespace

DirectionCells GroupDirections(const std::vector<float> &x, const std::vector<float> &y,
                               const std::vector<float> &z) {
  DirectionCells cells;
  const size_t n = x.size();
  cells.directions = n;
  const int grid = GridFor(n);
  const size_t all_cells = 6 * static_cast<size_t>(grid) * static_cast<size_t>(grid);
  std::vector<uint32_t> cell_of(n);
  std::vector<uint32_t> count(all_cells + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    cell_of[i] = CellOf(x[i], y[i], z[i], grid);
    ++count[cell_of[i] + 1];
  }
  // Counting sort, stable: members stay in increasing index within their cell. Empty cells are
  // dropped.
  std::vector<uint32_t> start(all_cells + 1, 0);
  for (size_t c = 0; c < all_cells; ++c) start[c + 1] = start[c] + count[c + 1];
  // Room for the last chunk of slots to run past the end.
  cells.x.assign(n + kChunk, 0.0f);
  cells.y.assign(n + kChunk, 0.0f);
  cells.z.assign(n + kChunk, 0.0f);
  cells.index.assign(n + kChunk, 0);
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t slot = next[cell_of[i]]++;
    cells.x[slot] = x[i];
    cells.y[slot] = y[i];
    cells.z[slot] = z[i];
    cells.index[slot] = static_cast<uint32_t>(i);
  }
  for (size_t c = 0; c < all_cells; ++c) {
    const uint32_t begin = start[c], end = start[c + 1];
    if (begin == end) continue;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (uint32_t m = begin; m < end; ++m) {
      sx += cells.x[m];
      sy += cells.y[m];
      sz += cells.z[m];
    }
    const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
    const float cx = length > 0.0 ? static_cast<float>(sx / length) : 1.0f;
    const float cy = length > 0.0 ? static_cast<float>(sy / length) : 0.0f;
    const float cz = length > 0.0 ? static_cast<float>(sz / length) : 0.0f;
    // The angular radius: the smallest cosine of a member with the centre.
    double lowest = 1.0;
    for (uint32_t m = begin; m < end; ++m) {
      const double vx = cells.x[m], vy = cells.y[m], vz = cells.z[m];
      const double cosine = (vx * cx + vy * cy + vz * cz) /
                            (std::sqrt(vx * vx + vy * vy + vz * vz) *
                             std::sqrt(double{cx} * cx + double{cy} * cy + double{cz} * cz));
      lowest = std::min(lowest, cosine);
    }
    cells.centre_x.push_back(cx);
    cells.centre_y.push_back(cy);
    cells.centre_z.push_back(cz);
    // Undefined members leave an undefined radius: make the cell cover the whole sphere.
    if (!std::isfinite(lowest)) lowest = -1.0;
    const double cos_radius = std::max(-1.0, lowest - kRadiusMargin);
    cells.cos_radius.push_back(static_cast<float>(cos_radius));
    const double sin_radius =
        std::sqrt(std::max(0.0, 1.0 - cos_radius * cos_radius)) + kRadiusMargin;
    cells.sin_radius_squared.push_back(static_cast<float>(sin_radius * sin_radius));
    cells.first.push_back(begin);
  }
  cells.first.push_back(static_cast<uint32_t>(n));
  return cells;
}

void DirectionsInWindow(const DirectionCells &cells, float ux, float uy, float uz, float low,
                        float high, uint32_t skip, WindowScratch &scratch,
                        std::vector<uint32_t> &found) {
  found.clear();
  std::vector<uint64_t> &bits = scratch.bits;
  bits.assign((cells.directions + 63) / 64, 0);
  uint64_t *const word = bits.data();
  const float *const cx = cells.centre_x.data(), *const cy = cells.centre_y.data(),
                     *const cz = cells.centre_z.data(), *const cos_radius = cells.cos_radius.data(),
                     *const sin_radius_squared = cells.sin_radius_squared.data();
  const float *const mx = cells.x.data(), *const my = cells.y.data(), *const mz = cells.z.data();
  const uint32_t *const first = cells.first.data(), *const index = cells.index.data();

  // The test of each cell, in a loop without branches that the compiler can vectorise.
  const size_t cell_count = cells.cos_radius.size();
  std::vector<uint8_t> &open = scratch.open;
  open.assign(cell_count + 8, 0);  // whole words of flags past the last cell, all closed
  uint8_t *const is_open = open.data();
  for (size_t c = 0; c < cell_count; ++c) {
    // d = cos(alpha), alpha the angle from the centre; the members' angles lie within alpha -
    // rho and alpha + rho, whose cosines are d cos(rho) +- sin(alpha) sin(rho), or 1 (-1) once
    // the cap reaches u (-u). sin(alpha)^2 is taken a little large to cover the error of d. The
    // tests are on squares, so that the loop needs no square root.
    const float d = ux * cx[c] + uy * cy[c] + uz * cz[c];
    const float spread_squared = (1.0f - d * d + kSineSlack) * sin_radius_squared[c];
    const float middle = d * cos_radius[c];
    const float rise = low - kMargin - middle;   // top >= low when the spread reaches it
    const float fall = middle - kMargin - high;  // bottom <= high likewise
    const bool top =
        (d + kCosineSlack >= cos_radius[c]) | (rise <= 0.0f) | (spread_squared >= rise * rise);
    const bool bottom =
        (d - kCosineSlack <= -cos_radius[c]) | (fall <= 0.0f) | (spread_squared >= fall * fall);
    is_open[c] = static_cast<uint8_t>(top & bottom);
  }

  // Open cells that follow each other hold adjacent members (the band crosses a row of cells in
  // one or two stretches): their members are tested as one run, kChunk slots at a time in a
  // loop of fixed length that the compiler vectorises whole; the slots past the run (the arrays
  // are padded for the last one) are tested too and ignored.
  std::array<uint8_t, kChunk> inside{};
  for (size_t c = 0; c < cell_count;) {
    uint64_t eight = 0;
    std::memcpy(&eight, is_open + c, sizeof eight);  // `open` is padded to whole words
    if (eight == 0) {
      c += 8;
      continue;
    }
    c += static_cast<size_t>(std::countr_zero(eight) >> 3);  // the first open cell
    size_t e = c + 1;
    while (is_open[e] != 0) ++e;
    const uint32_t run_end = first[e];
    for (uint32_t s = first[c]; s < run_end; s += kChunk) {
      const float *const px = mx + s, *const py = my + s, *const pz = mz + s;
      for (size_t k = 0; k < kChunk; ++k) {
        const float cosine = ux * px[k] + uy * py[k] + uz * pz[k];
        inside[k] = static_cast<uint8_t>((cosine >= low) & (cosine <= high));
      }
      // Each flag is a byte 0 or 1, so the set ones are found eight at a time by their bits.
      const uint32_t length = std::min(kChunk, run_end - s);
      for (uint32_t k = 0; k < length; k += 8) {
        std::memcpy(&eight, inside.data() + k, sizeof eight);
        while (eight != 0) {
          const uint32_t m = k + static_cast<uint32_t>(std::countr_zero(eight) >> 3);
          eight &= eight - 1;
          if (m < length) word[index[s + m] >> 6] |= uint64_t{1} << (index[s + m] & 63);
        }
      }
    }
    c = e;
  }

  for (size_t w = 0; w < bits.size(); ++w) {
    uint64_t bits_w = word[w];
    while (bits_w != 0) {
      const uint32_t j =
          static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits_w)));
      bits_w &= bits_w - 1;
      if (j != skip) found.push_back(j);
    }
  }
}

void EveryDirectionInWindow(const std::vector<float> &x, const std::vector<float> &y,
                            const std::vector<float> &z, float ux, float uy, float uz, float low,
                            float high, uint32_t skip, std::vector<uint32_t> &found) {
  found.clear();
  const size_t n = x.size();
  const float *const px = x.data(), *const py = y.data(), *const pz = z.data();
  std::array<uint8_t, kChunk> inside{};
  for (size_t s = 0; s < n; s += kChunk) {
    const size_t length = std::min<size_t>(kChunk, n - s);
    if (length == kChunk) {
      for (size_t k = 0; k < kChunk; ++k) {
        const float cosine = ux * px[s + k] + uy * py[s + k] + uz * pz[s + k];
        inside[k] = static_cast<uint8_t>((cosine >= low) & (cosine <= high));
      }
    } else {
      for (size_t k = 0; k < length; ++k) {
        const float cosine = ux * px[s + k] + uy * py[s + k] + uz * pz[s + k];
        inside[k] = static_cast<uint8_t>((cosine >= low) & (cosine <= high));
      }
      for (size_t k = length; k < kChunk; ++k) inside[k] = 0;
    }
    for (uint32_t k = 0; k < kChunk; k += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, inside.data() + k, sizeof eight);
      while (eight != 0) {
        const uint32_t j =
            static_cast<uint32_t>(s) + k + static_cast<uint32_t>(std::countr_zero(eight) >> 3);
        eight &= eight - 1;
        if (j != skip) found.push_back(j);
      }
    }
  }
}

}  // namespace backlaue
