// The pixels the spot search leaves out or treats apart: the collimator hole, saturated pixels,
// dead lines and module gaps (runs of one constant value), and hot pixels.
#include "image/spot_mask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/parallel_parts.h"

namespace backlaue {

namespace {

// Four floats or four 32-bit integers in one register (GCC's and Clang's vector types): the
// compilers do not widen the loops of the scans by themselves (a float's maximum taken in another
// order may differ in the sign of a zero).
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));

Floats4 Load4(const float* at) {
  Floats4 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
Floats4 Splat4(float x) { return Floats4{x, x, x, x}; }
// Where `pick` is set, a; else b.
Floats4 Select4(Ints4 pick, Floats4 a, Floats4 b) {
  return reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(a) & pick) |
                                   (reinterpret_cast<Ints4>(b) & ~pick));
}
int AnyOf4(Ints4 v) { return v[0] | v[1] | v[2] | v[3]; }
int AllOf4(Ints4 v) { return v[0] & v[1] & v[2] & v[3]; }

void MarkHole(std::vector<std::uint8_t>& mask, int width, int height, double centre_col,
              double centre_row, double radius) {
  if (!(radius > 0.0)) return;
  const double first = std::max(0.0, std::ceil(centre_row - radius));
  const double last = std::min(static_cast<double>(height - 1), std::floor(centre_row + radius));
  for (double r = first; r <= last; r += 1.0) {
    const double dy = r - centre_row;
    const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const double c0 = std::max(0.0, std::ceil(centre_col - half));
    const double c1 = std::min(static_cast<double>(width - 1), std::floor(centre_col + half));
    if (c0 > c1) continue;
    std::uint8_t* row = mask.data() + static_cast<size_t>(r) * width;
    for (int c = static_cast<int>(c0); c <= static_cast<int>(c1); ++c) row[c] |= kMaskHole;
  }
}

// The places along a run where the values across it are looked at.
constexpr int kRunSamples = 8;

// A run of one value along a row (dc = 1) or a column (dr = 1).
struct Run {
  int col = 0;
  int row = 0;
  int dc = 0;
  int dr = 0;
  int length = 0;
};

// How many of the first other values around a run, across it on both sides at kRunSamples
// places along it and beyond its two ends, lie within one quantum of it (near) and how many
// farther (far). Pixels marked `transparent` are looked through.
std::pair<int, int> NearAndFar(const FilmImage& image, const std::vector<std::uint8_t>& mask,
                               std::uint8_t transparent, const Run& run, float quantum) {
  const float value = image.At(run.col, run.row);
  int near = 0, far = 0;
  // The first value other than the run's from (c, r) in steps of (sc, sr).
  const auto look = [&](int c, int r, int sc, int sr) {
    for (int k = 1; k <= kDeadRunAcross; ++k) {
      const int cc = c + k * sc, rr = r + k * sr;
      if (cc < 0 || rr < 0 || cc >= image.width || rr >= image.height) return;
      const size_t i = static_cast<size_t>(rr) * image.width + cc;
      if ((mask[i] & transparent) || image.pixels[i] == value) continue;
      ++(std::fabs(image.pixels[i] - value) <= quantum ? near : far);
      return;
    }
  };
  look(run.col, run.row, -run.dc, -run.dr);
  look(run.col + (run.length - 1) * run.dc, run.row + (run.length - 1) * run.dr, run.dc, run.dr);
  for (int k = 0; k < kRunSamples; ++k) {
    const int step = (2 * k + 1) * run.length / (2 * kRunSamples);
    const int c = run.col + step * run.dc, r = run.row + step * run.dr;
    look(c, r, run.dr, run.dc);
    look(c, r, -run.dr, -run.dc);
  }
  return {near, far};
}

void MarkRun(std::vector<std::uint8_t>& mask, int width, const Run& run, std::uint8_t bit) {
  for (int k = 0; k < run.length; ++k)
    mask[static_cast<size_t>(run.row + k * run.dr) * width +
         static_cast<size_t>(run.col + k * run.dc)] |= bit;
}

// Marks runs of equal values along rows and along columns, unless they are the background. A run
// of saturated values must be longer to count. A run is the background when, of the first other
// values around it, at least as many lie within one quantum as farther: first those with none
// near are taken as dead, and then the others judged again looking through them, so that the
// background beside a dead line is not taken for one.
void MarkDeadRuns(const FilmImage& image, std::vector<std::uint8_t>& mask, float quantum,
                  int threads) {
  const int width = image.width;
  const int height = image.height;
  const float* pixels = image.pixels.data();
  const auto needed = [&](size_t index) {
    return (mask[index] & kMaskSaturated) ? kSaturatedDeadRunLength : kDeadRunLength;
  };
  // Along each row, a band of rows on each thread.
  constexpr int kBand = 64;
  std::vector<std::vector<Run>> row_runs(static_cast<size_t>((height + kBand - 1) / kBand));
  RunParts(row_runs.size(), threads, [&](size_t band) {
    const int r_end = std::min(height, static_cast<int>(band + 1) * kBand);
    for (int r = static_cast<int>(band) * kBand; r < r_end; ++r) {
      const size_t base = static_cast<size_t>(r) * width;
      const float* row = pixels + base;
      // A value equal to the one before it continues the run (equality holds along a run).
      const auto end_run = [&](int start, int c) {
        if (c - start >= kDeadRunLength && c - start >= needed(base + start))
          row_runs[band].push_back({start, r, 1, 0, c - start});
      };
      // A run of kDeadRunLength values holds 15 equal neighbours running, and so the 8 of a
      // block from a multiple of 8 (not 0): rows without such a block hold no run and are
      // passed over four values at a time.
      static_assert(kDeadRunLength >= 15);
      int block_of_equals = 0;
      for (int b = 8; b + 8 <= width; b += 8) {
        const Ints4 equal =
            (Load4(row + b) == Load4(row + b - 1)) & (Load4(row + b + 4) == Load4(row + b + 3));
        block_of_equals |= AllOf4(equal);
      }
      if (block_of_equals == 0) continue;
      int start = 0;
      for (int c = 1; c < width; ++c) {
        if (row[c] == row[c - 1]) continue;
        end_run(start, c);
        start = c;
      }
      end_run(start, width);
    }
  });
  // Along each column, a row at a time so that memory is read in order, a strip of columns on
  // each thread.
  constexpr int kStrip = 256;
  std::vector<std::vector<Run>> column_runs(static_cast<size_t>((width + kStrip - 1) / kStrip));
  RunParts(column_runs.size(), threads, [&](size_t strip) {
    const int first = static_cast<int>(strip) * kStrip;
    const int end = std::min(width, first + kStrip);
    const int count = end - first;
    std::vector<int> run_start(static_cast<size_t>(count), 0);
    int* starts = run_start.data();
    const auto end_run = [&](int k, int r) {
      const int length = r - starts[k];
      if (length >= kDeadRunLength &&
          length >= needed(static_cast<size_t>(starts[k]) * width + first + k)) {
        column_runs[strip].push_back({first + k, starts[k], 0, 1, length});
      }
    };
    // A value equal to the one above it continues the run. Most rows end no run as long as
    // kDeadRunLength: they are told by a loop without a decision, and only the others are
    // followed a column at a time.
    for (int r = 1; r < height; ++r) {
      const float* row = pixels + static_cast<size_t>(r) * width + first;
      const float* above = row - width;
      int long_run_ends = 0;
      for (int k = 0; k < count; ++k)
        long_run_ends |= static_cast<int>(row[k] != above[k]) &
                         static_cast<int>(r - starts[k] >= kDeadRunLength);
      if (long_run_ends != 0) {
        for (int k = 0; k < count; ++k) {
          if (row[k] == above[k]) continue;
          end_run(k, r);
          starts[k] = r;
        }
      } else {
        for (int k = 0; k < count; ++k) starts[k] = row[k] != above[k] ? r : starts[k];
      }
    }
    for (int k = 0; k < count; ++k) end_run(k, height);
  });
  std::vector<Run> runs;
  for (const std::vector<Run>& band : row_runs) runs.insert(runs.end(), band.begin(), band.end());
  const size_t first_column_run = runs.size();
  for (const std::vector<Run>& strip : column_runs)
    runs.insert(runs.end(), strip.begin(), strip.end());
  // In the order of a scan of the whole image: by the row where they end, then by column.
  std::sort(runs.begin() + static_cast<std::ptrdiff_t>(first_column_run), runs.end(),
            [](const Run& a, const Run& b) {
              const int a_end = a.row + a.length, b_end = b.row + b.length;
              return a_end != b_end ? a_end < b_end : a.col < b.col;
            });
  if (!(quantum > 0.0f)) {
    for (const Run& run : runs) MarkRun(mask, width, run, kMaskDead);
    return;
  }
  std::vector<Run> undecided;
  for (const Run& run : runs) {
    if (NearAndFar(image, mask, kMaskInvalid, run, quantum).first == 0) {
      MarkRun(mask, width, run, kMaskDead);
    } else {
      undecided.push_back(run);
    }
  }
  std::vector<Run> dead;
  for (const Run& run : undecided) {
    const auto [near, far] = NearAndFar(image, mask, kMaskInvalid | kMaskDead, run, quantum);
    if (near < far) dead.push_back(run);
  }
  for (const Run& run : dead) MarkRun(mask, width, run, kMaskDead);
}

}  // namespace

namespace {

// Pixels a thread takes at a time in the passes over the whole image.
constexpr size_t kChunkPixels = size_t{1} << 18;

size_t Chunks(const FilmImage& image) {
  return (image.pixels.size() + kChunkPixels - 1) / kChunkPixels;
}

// The largest value and the next below it, and how many pixels hold each.
struct TopTwo {
  float maximum = -std::numeric_limits<float>::infinity();
  float below = -std::numeric_limits<float>::infinity();
  size_t at_maximum = 0, at_below = 0;

  void Add(float v, size_t count) {
    if (v > maximum) {
      below = maximum, at_below = at_maximum;
      maximum = v, at_maximum = count;
    } else if (v == maximum) {
      at_maximum += count;
    } else if (v > below) {
      below = v, at_below = count;
    } else if (v == below) {
      at_below += count;
    }
  }
};

// v == floor(v) for a finite v, without a call: floats from 2^23 up are all whole numbers, and
// below that a whole number survives the round trip through an integer.
bool WholeNumber(float v) {
  return std::fabs(v) >= 8388608.0f || static_cast<float>(static_cast<std::int32_t>(v)) == v;
}

}  // namespace

namespace {

// What a read of the image finds for SampleQuantum and SaturationLevel: the two largest values
// and their counts, whether a usable pixel was met and whether one held no whole number.
struct ImageScan {
  TopTwo top;
  bool usable = false;
  bool fraction = false;
};

// ScanImage over pixels [begin, end) of an image without flagged pixels, all of which are usable
// (else nullopt, to be scanned a pixel at a time): the largest value in a first read, the values
// below it in a second and third, four at a time.
std::optional<ImageScan> ScanUsableRange(const float* pixels, size_t begin, size_t end,
                                         bool levels) {
  ImageScan scan;
  if (begin == end) return scan;
  constexpr float kLeast = -std::numeric_limits<float>::infinity();
  const size_t wide_end = begin + (end - begin) / 4 * 4;
  const Ints4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  Floats4 maximum = Splat4(kLeast);
  Ints4 unusable{}, fraction{};
  for (size_t i = begin; i < wide_end; i += 4) {
    const Floats4 v = Load4(pixels + i);
    const Floats4 size = reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(v) & magnitude);
    unusable |= ~(size <= Splat4(kMaxUsableValue));
    // As WholeNumber, with no conversion of a value that an integer cannot hold.
    const Floats4 small = Select4(size < Splat4(8388608.0f), v, Splat4(0.0f));
    fraction |= __builtin_convertvector(__builtin_convertvector(small, Ints4), Floats4) != small;
    maximum = Select4(v > maximum, v, maximum);
  }
  bool any_unusable = AnyOf4(unusable) != 0, any_fraction = AnyOf4(fraction) != 0;
  float top = std::max({maximum[0], maximum[1], maximum[2], maximum[3]});
  for (size_t i = wide_end; i < end; ++i) {
    const float v = pixels[i];
    any_unusable = any_unusable || !(std::fabs(v) <= kMaxUsableValue);
    if (any_unusable) break;
    any_fraction = any_fraction || !WholeNumber(v);
    top = std::max(top, v);
  }
  if (any_unusable) return std::nullopt;
  scan.usable = true;
  scan.fraction = any_fraction;
  if (!levels) return scan;
  // How many hold the maximum, and the largest value below it.
  Ints4 at_top{};
  Floats4 below = Splat4(kLeast);
  for (size_t i = begin; i < wide_end; i += 4) {
    const Floats4 v = Load4(pixels + i);
    at_top -= v == Splat4(top);  // a lane that compares true is -1
    below = Select4((v < Splat4(top)) & (v > below), v, below);
  }
  size_t top_count = static_cast<size_t>(at_top[0]) + static_cast<size_t>(at_top[1]) +
                     static_cast<size_t>(at_top[2]) + static_cast<size_t>(at_top[3]);
  float second = std::max({below[0], below[1], below[2], below[3]});
  for (size_t i = wide_end; i < end; ++i) {
    const float v = pixels[i];
    top_count += v == top ? 1 : 0;
    if (v < top) second = std::max(second, v);
  }
  Ints4 at_second{};
  for (size_t i = begin; i < wide_end; i += 4) at_second -= Load4(pixels + i) == Splat4(second);
  size_t second_count = static_cast<size_t>(at_second[0]) + static_cast<size_t>(at_second[1]) +
                        static_cast<size_t>(at_second[2]) + static_cast<size_t>(at_second[3]);
  for (size_t i = wide_end; i < end; ++i) second_count += pixels[i] == second ? 1 : 0;
  scan.top.maximum = top;
  scan.top.at_maximum = top_count;
  if (second > kLeast) {
    scan.top.below = second;
    scan.top.at_below = second_count;
  }
  return scan;
}

ImageScan ScanImage(const FilmImage& image, bool levels, int threads) {
  std::vector<ImageScan> chunks(Chunks(image));
  RunParts(chunks.size(), threads, [&](size_t chunk) {
    const size_t begin = chunk * kChunkPixels;
    const size_t end = std::min(image.pixels.size(), (chunk + 1) * kChunkPixels);
    if (image.invalid.empty()) {
      if (const auto fast = ScanUsableRange(image.pixels.data(), begin, end, levels)) {
        chunks[chunk] = *fast;
        return;
      }
    }
    // Kept apart from the other chunks' results until the end: threads that write to
    // neighbouring results at every pixel slow each other down.
    ImageScan scan;
    for (size_t i = begin; i < end; ++i) {
      if (!UsablePixel(image, i)) continue;
      const float v = image.pixels[i];
      scan.usable = true;
      scan.fraction = scan.fraction || !WholeNumber(v);
      if (levels) {
        scan.top.Add(v, 1);
      } else if (scan.fraction) {
        break;
      }
    }
    chunks[chunk] = scan;
  });
  ImageScan all;
  for (const ImageScan& chunk : chunks) {
    if (chunk.top.at_maximum > 0) all.top.Add(chunk.top.maximum, chunk.top.at_maximum);
    if (chunk.top.at_below > 0) all.top.Add(chunk.top.below, chunk.top.at_below);
    all.usable = all.usable || chunk.usable;
    all.fraction = all.fraction || chunk.fraction;
  }
  return all;
}

float QuantumOf(const ImageScan& scan) { return scan.usable && !scan.fraction ? 1.0f : 0.0f; }

// The saturation level from the scan's two largest values.
float LevelOf(const FilmImage& image, const ImageScan& scan) {
  float level = image.full_scale > 0.0f ? image.full_scale : std::numeric_limits<float>::infinity();
  // Clipped tops pile up at the maximum; the tail of noise thins out towards it.
  const TopTwo& top = scan.top;
  if (top.maximum < level && top.at_maximum >= 2 && top.at_maximum > top.at_below)
    level = top.maximum;
  return level;
}

}  // namespace

float SaturationLevel(const FilmImage& image, double requested, int threads) {
  if (requested > 0.0 && std::isfinite(requested)) return static_cast<float>(requested);
  return LevelOf(image, ScanImage(image, true, threads));
}

bool UsablePixel(const FilmImage& image, size_t index) {
  return std::fabs(image.pixels[index]) <= kMaxUsableValue &&
         (image.invalid.empty() || !image.invalid[index]);
}

float SampleQuantum(const FilmImage& image, int threads) {
  return QuantumOf(ScanImage(image, false, threads));
}

SampleLevels QuantumAndSaturation(const FilmImage& image, double requested, int threads) {
  const bool given = requested > 0.0 && std::isfinite(requested);
  const ImageScan scan = ScanImage(image, !given, threads);
  return {QuantumOf(scan), given ? static_cast<float>(requested) : LevelOf(image, scan)};
}

std::vector<std::uint8_t> BuildSpotMask(const FilmImage& image, double centre_col,
                                        double centre_row, double hole_radius,
                                        float saturation_level, float quantum, int threads) {
  std::vector<std::uint8_t> mask(image.pixels.size(), 0);
  RunParts(Chunks(image), threads, [&](size_t chunk) {
    const size_t end = std::min(image.pixels.size(), (chunk + 1) * kChunkPixels);
    if (image.invalid.empty()) {
      const float* pixels = image.pixels.data();
      std::uint8_t* bits = mask.data();
      size_t i = chunk * kChunkPixels;
      const Ints4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
      const Ints4 invalid_bit = {kMaskInvalid, kMaskInvalid, kMaskInvalid, kMaskInvalid};
      const Ints4 saturated_bit = {kMaskSaturated, kMaskSaturated, kMaskSaturated, kMaskSaturated};
      for (; i + 4 <= end; i += 4) {
        const Floats4 v = Load4(pixels + i);
        const Floats4 size = reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(v) & magnitude);
        const Ints4 invalid = ~(size <= Splat4(kMaxUsableValue));
        const Ints4 saturated = (v >= Splat4(saturation_level)) & ~invalid;
        const Ints4 m = (invalid & invalid_bit) | (saturated & saturated_bit);
        for (int k = 0; k < 4; ++k) bits[i + k] = static_cast<std::uint8_t>(m[k]);
      }
      for (; i < end; ++i) {
        const float v = pixels[i];
        const int invalid = static_cast<int>(!(std::fabs(v) <= kMaxUsableValue));
        const int saturated = static_cast<int>(v >= saturation_level) & (invalid ^ 1);
        bits[i] = static_cast<std::uint8_t>(invalid * kMaskInvalid + saturated * kMaskSaturated);
      }
      return;
    }
    for (size_t i = chunk * kChunkPixels; i < end; ++i) {
      if (!UsablePixel(image, i)) {
        mask[i] = kMaskInvalid;
      } else if (image.pixels[i] >= saturation_level) {
        mask[i] = kMaskSaturated;
      }
    }
  });
  MarkHole(mask, image.width, image.height, centre_col, centre_row, hole_radius);
  MarkDeadRuns(image, mask, quantum, threads);
  return mask;
}

}  // namespace backlaue
