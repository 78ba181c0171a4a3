// The smooth background of a film and its noise, estimated on a coarse grid of tiles.
#include "image/background_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "core/parallel_parts.h"

namespace backlaue {

namespace {

constexpr double kMadToSigma = 1.4826;
constexpr double kClip = 3.0;
// The standard deviation of a normal distribution clipped at 3 sigma is 0.9865 of the full one.
constexpr double kClippedSigma = 0.9865;
constexpr double kQuantaKept = 1.5;

struct TileValue {
  bool has_background = false;
  bool has_noise = false;
  float background = 0.0f;
  float noise = 0.0f;
  float floor_height = std::numeric_limits<float>::infinity();
};

// One clipping pass's centre and spread from the sums of the samples it kept; false when too few
// were kept or they spread no more, and the passes stop.
bool ClippedStep(double sum, double sum2, std::size_t count, double& centre, double& sigma) {
  if (count < 2) return false;
  centre = sum / static_cast<double>(count);
  const double variance = std::max(0.0, sum2 / static_cast<double>(count) - centre * centre);
  sigma = std::sqrt(variance) / kClippedSigma;
  return sigma != 0.0;
}

// The tile's figures from the final centre and spread and its lowest sample.
void FinishTile(TileValue& value, double centre, double sigma, double lowest) {
  value.background = static_cast<float>(centre);
  value.has_noise = sigma > 0.0;
  value.noise = static_cast<float>(sigma);
  if (value.has_noise && centre - lowest < kFloorSigmas * sigma)
    value.floor_height = static_cast<float>(std::max(0.0, centre - lowest));
}

// Whole numbers spread over more than this many steps are sorted for, not counted.
constexpr double kCountedSpan = 65536.0;

// The value nth_element would put in the middle of whole numbers, found by counting: the values
// less the least, by their high byte and then, within the high byte that holds the middle, by
// their low byte. nullopt when they spread too far to count.
std::optional<float> CountedMedian(const std::vector<float>& values,
                                   std::vector<std::uint32_t>& counts) {
  const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
  const double low = *low_it;
  const double span = static_cast<double>(*high_it) - low;
  if (!(span < kCountedSpan)) return std::nullopt;
  const int shift = span < 256.0 ? 0 : 8;
  const std::size_t wanted = values.size() / 2;  // values below the middle one
  counts.assign(256, 0);
  for (const float x : values) ++counts[static_cast<std::uint32_t>(x - low) >> shift];
  std::size_t below = 0;
  std::uint32_t high_byte = 0;
  while (below + counts[high_byte] <= wanted) below += counts[high_byte++];
  if (shift == 0) return static_cast<float>(low + high_byte);
  counts.assign(256, 0);
  for (const float x : values) {
    const auto offset = static_cast<std::uint32_t>(x - low);
    if ((offset >> shift) == high_byte) ++counts[offset & 255u];
  }
  std::uint32_t low_byte = 0;
  while (below + counts[low_byte] <= wanted) below += counts[low_byte++];
  return static_cast<float>(low + ((high_byte << shift) | low_byte));
}

// Buckets of a step of BucketedMedian, and the values left below which nth_element takes over.
constexpr int kSelectBuckets = 64;
constexpr std::size_t kSelectDirect = 48;

// The value nth_element would put in the middle, without its partitions, whose branches a
// processor mostly guesses wrong: the values are counted into buckets of equal width between
// their least and largest (a bucket index that never falls as the value rises), the bucket that
// holds the middle one kept, and so on while many are left.
float BucketedMedian(const std::vector<float>& values) {
  thread_local std::vector<float> kept, next;
  std::size_t wanted = values.size() / 2;  // values of the kept ones below the middle one
  kept.assign(values.begin(), values.end());
  std::array<std::uint32_t, kSelectBuckets> counts{};
  for (int step = 0; step < 4 && kept.size() > kSelectDirect; ++step) {
    // The least and largest in four lanes, without the branches of minmax_element.
    std::array<float, 4> least, largest;
    least.fill(kept[0]);
    largest.fill(kept[0]);
    const std::size_t n = kept.size();
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      for (std::size_t lane = 0; lane < 4; ++lane) {
        const float x = kept[i + lane];
        least[lane] = x < least[lane] ? x : least[lane];
        largest[lane] = x > largest[lane] ? x : largest[lane];
      }
    }
    for (std::size_t i = n / 4 * 4; i < n; ++i) {
      least[0] = std::min(least[0], kept[i]);
      largest[0] = std::max(largest[0], kept[i]);
    }
    const float low_value = std::min({least[0], least[1], least[2], least[3]});
    const float high_value = std::max({largest[0], largest[1], largest[2], largest[3]});
    if (!(low_value < high_value)) return low_value;  // all one value
    const double low = low_value;
    const double scale = kSelectBuckets / (static_cast<double>(high_value) - low);
    const auto bucket = [&](float x) {
      return std::min(kSelectBuckets - 1, static_cast<int>((x - low) * scale));
    };
    counts.fill(0);
    for (const float x : kept) ++counts[static_cast<std::size_t>(bucket(x))];
    int middle = 0;
    while (wanted >= counts[static_cast<std::size_t>(middle)])
      wanted -= counts[static_cast<std::size_t>(middle++)];
    // Those of the middle bucket, written at every step and kept by the count.
    next.resize(n);
    std::size_t k = 0;
    for (const float x : kept) {
      next[k] = x;
      k += bucket(x) == middle ? 1 : 0;
    }
    next.resize(k);
    std::swap(kept, next);
  }
  const auto at = kept.begin() + static_cast<std::ptrdiff_t>(wanted);
  std::nth_element(kept.begin(), at, kept.end());
  return *at;
}

// The middle value as nth_element finds it; by counting when the values are whole numbers.
float MiddleValue(std::vector<float>& values, bool whole, std::vector<std::uint32_t>& counts) {
  if (whole) {
    if (const auto counted = CountedMedian(values, counts)) return *counted;
  }
  return BucketedMedian(values);
}

// Whole numbers spread over no more than this many steps are measured from their histogram.
constexpr double kHistogramSpan = 2048.0;

// MeasureTile for whole numbers from the histogram of their values: the median, the median
// deviation and the clipped sums walk the histogram instead of the samples. Sums of whole numbers
// are exact in a double whatever their order, so the figures are those of MeasureTile to the last
// bit; nullopt when the values spread too far or are too large for that.
std::optional<TileValue> MeasureCountedTile(const std::vector<float>& samples, double quantum,
                                            std::vector<std::uint32_t>& counts) {
  float low_value = samples[0], high_value = samples[0];
  for (const float x : samples) {
    low_value = x < low_value ? x : low_value;
    high_value = x > high_value ? x : high_value;
  }
  const double low = low_value, high = high_value;
  const double largest = std::max(std::fabs(low), std::fabs(high));
  const auto n = static_cast<double>(samples.size());
  if (!(high - low <= kHistogramSpan) || !(n * largest * largest < 0x1p52)) return std::nullopt;
  const auto bins = static_cast<std::size_t>(high - low) + 1;
  counts.assign(bins, 0);
  for (const float x : samples) ++counts[static_cast<std::size_t>(x - low_value)];
  const auto value_of = [&](std::size_t bin) { return low + static_cast<double>(bin); };
  // The value nth_element puts at the middle: the first whose bins hold more than those below it.
  const std::size_t wanted = samples.size() / 2;
  std::size_t below = 0, middle = 0;
  while (below + counts[middle] <= wanted) below += counts[middle++];
  double centre = value_of(middle);
  // The median of the distances from it: the least d whose bins within d hold more than half.
  std::size_t within = counts[middle], d = 0;
  while (within <= wanted) {
    ++d;
    if (d <= middle) within += counts[middle - d];
    if (middle + d < bins) within += counts[middle + d];
  }
  double sigma = kMadToSigma * static_cast<double>(d);
  if (sigma == 0.0) {
    double sum = 0.0;
    for (std::size_t b = 0; b < bins; ++b)
      sum += counts[b] * ((value_of(b) - centre) * (value_of(b) - centre));
    sigma = std::sqrt(sum / n);
  }
  TileValue value;
  value.has_background = true;
  value.background = static_cast<float>(centre);
  if (sigma == 0.0) return value;
  for (int pass = 0; pass < 3; ++pass) {
    const double half_width = std::max(kClip * sigma, kQuantaKept * quantum);
    // The bins of the whole numbers from centre - half_width to centre + half_width.
    const double first = std::max(0.0, std::ceil(centre - half_width) - low);
    const double last =
        std::min(static_cast<double>(bins - 1), std::floor(centre + half_width) - low);
    double sum = 0.0, sum2 = 0.0;
    std::size_t count = 0;
    for (double b = first; b <= last; b += 1.0) {
      const auto c = counts[static_cast<std::size_t>(b)];
      const double x = low + b;
      sum += c * x;
      sum2 += c * (x * x);
      count += c;
    }
    if (!ClippedStep(sum, sum2, count, centre, sigma)) break;
  }
  FinishTile(value, centre, sigma, low);
  return value;
}

TileValue MeasureTile(std::vector<float>& samples, std::vector<float>& scratch, double quantum,
                      bool whole, std::vector<std::uint32_t>& counts) {
  TileValue value;
  if (samples.empty()) return value;
  if (whole) {
    if (const auto counted = MeasureCountedTile(samples, quantum, counts)) return *counted;
  }
  double centre = MiddleValue(samples, whole, counts);
  scratch.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    scratch[i] = static_cast<float>(std::fabs(samples[i] - centre));
  double sigma = kMadToSigma * MiddleValue(scratch, whole, counts);
  if (sigma == 0.0) {
    double sum = 0.0;
    for (const float x : samples) sum += (x - centre) * (x - centre);
    sigma = std::sqrt(sum / static_cast<double>(samples.size()));
  }
  value.has_background = true;
  value.background = static_cast<float>(centre);
  if (sigma == 0.0) return value;
  for (int pass = 0; pass < 3; ++pass) {
    // Never narrower than a quantum and a half each way, so that a tile of one value keeps the
    // few pixels one step off it.
    const double half_width = std::max(kClip * sigma, kQuantaKept * quantum);
    const double low = centre - half_width;
    const double high = centre + half_width;
    double sum = 0.0, sum2 = 0.0;
    size_t count = 0;
    for (const float x : samples) {
      if (x < low || x > high) continue;
      sum += x;
      sum2 += static_cast<double>(x) * x;
      ++count;
    }
    if (!ClippedStep(sum, sum2, count, centre, sigma)) break;
  }
  FinishTile(value, centre, sigma, *std::min_element(samples.begin(), samples.end()));
  return value;
}

// Gives every tile without a value the mean of its neighbours that have one, spreading outwards.
void FillMissing(std::vector<float>& values, std::vector<bool>& known, int columns, int rows,
                 float fallback) {
  if (std::none_of(known.begin(), known.end(), [](bool k) { return k; })) {
    std::fill(values.begin(), values.end(), fallback);
    return;
  }
  bool missing = true;
  while (missing) {
    missing = false;
    std::vector<bool> next = known;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const size_t i = static_cast<size_t>(r) * columns + c;
        if (known[i]) continue;
        double sum = 0.0;
        int count = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const int rr = r + dr, cc = c + dc;
            if (rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
            const size_t j = static_cast<size_t>(rr) * columns + cc;
            if (known[j]) {
              sum += values[j];
              ++count;
            }
          }
        }
        if (count > 0) {
          values[i] = static_cast<float>(sum / count);
          next[i] = true;
        } else {
          missing = true;
        }
      }
    }
    known = std::move(next);
  }
}

void MedianFilter3x3(std::vector<float>& values, int columns, int rows) {
  std::vector<float> out(values.size());
  std::array<float, 9> window;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // At most nine values, sorted in place as they come: the middle one is what nth_element
      // would put there.
      std::size_t n = 0;
      for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr) {
        for (int cc = std::max(0, c - 1); cc <= std::min(columns - 1, c + 1); ++cc) {
          const float v = values[static_cast<size_t>(rr) * columns + cc];
          std::size_t k = n++;
          for (; k > 0 && v < window[k - 1]; --k) window[k] = window[k - 1];
          window[k] = v;
        }
      }
      out[static_cast<size_t>(r) * columns + c] = window[n / 2];
    }
  }
  values = std::move(out);
}

// The tile coordinate of a pixel coordinate: tile i has its centre at pixel (i + 0.5) tile - 0.5.
double TileCoordinate(double pixel, int tile) { return (pixel + 0.5) / tile - 0.5; }

}  // namespace

float TileGrid::Interpolated(double col, double row) const {
  const double u = std::clamp(TileCoordinate(col, tile), 0.0, static_cast<double>(columns - 1));
  const double v = std::clamp(TileCoordinate(row, tile), 0.0, static_cast<double>(rows - 1));
  const int c0 = std::min(static_cast<int>(u), columns - 1);
  const int r0 = std::min(static_cast<int>(v), rows - 1);
  const int c1 = std::min(c0 + 1, columns - 1);
  const int r1 = std::min(r0 + 1, rows - 1);
  const double fu = u - c0, fv = v - r0;
  const double top = At(c0, r0) + fu * (At(c1, r0) - At(c0, r0));
  const double bottom = At(c0, r1) + fu * (At(c1, r1) - At(c0, r1));
  return static_cast<float>(top + fv * (bottom - top));
}

namespace {

// The weights of the two rows of tile centres about a pixel row.
struct RowWeights {
  int r0 = 0, r1 = 0;
  float fv = 0.0f;
};

RowWeights WeightsOfRow(const TileGrid& grid, int row) {
  const double v =
      std::clamp(TileCoordinate(row, grid.tile), 0.0, static_cast<double>(grid.rows - 1));
  RowWeights w;
  w.r0 = std::min(static_cast<int>(v), grid.rows - 1);
  w.r1 = std::min(w.r0 + 1, grid.rows - 1);
  w.fv = static_cast<float>(v - w.r0);
  return w;
}

float ColumnValue(const TileGrid& grid, const RowWeights& w, int c) {
  return grid.At(c, w.r0) + w.fv * (grid.At(c, w.r1) - grid.At(c, w.r0));
}

// The tile column of a pixel column, held within the outer centres.
float TileColumn(const TileGrid& grid, int c) {
  const float inverse_tile = 1.0f / static_cast<float>(grid.tile);
  const float last = static_cast<float>(grid.columns - 1);
  return std::clamp((static_cast<float>(c) + 0.5f) * inverse_tile - 0.5f, 0.0f, last);
}

}  // namespace

void InterpolateRow(const TileGrid& grid, int row, int width, float* out) {
  const RowWeights w = WeightsOfRow(grid, row);
  std::vector<float> column_values(static_cast<size_t>(grid.columns));
  for (int c = 0; c < grid.columns; ++c) column_values[c] = ColumnValue(grid, w, c);
  for (int c = 0; c < width; ++c) {
    const float u = TileColumn(grid, c);
    const int c0 = std::min(static_cast<int>(u), grid.columns - 1);
    const int c1 = std::min(c0 + 1, grid.columns - 1);
    out[c] =
        column_values[c0] + (u - static_cast<float>(c0)) * (column_values[c1] - column_values[c0]);
  }
}

RowInterpolation::RowInterpolation(const TileGrid& grid, int width) : grid_(&grid) {
  for (int c = 0; c < width; ++c) {
    const float u = TileColumn(grid, c);
    const int c0 = std::min(static_cast<int>(u), grid.columns - 1);
    if (spans_.empty() || spans_.back().c0 != c0)
      spans_.push_back({c, c, c0, std::min(c0 + 1, grid.columns - 1)});
    spans_.back().end = c + 1;
    fraction_.push_back(u - static_cast<float>(c0));
  }
}

void RowInterpolation::Row(int row, float* out, std::vector<float>& scratch) const {
  const RowWeights w = WeightsOfRow(*grid_, row);
  scratch.resize(static_cast<size_t>(grid_->columns));
  for (int c = 0; c < grid_->columns; ++c) scratch[c] = ColumnValue(*grid_, w, c);
  const float* values = scratch.data();
  const float* fraction = fraction_.data();
  // Between two tile centres the same two values, in a loop the compiler can widen.
  for (const Span& span : spans_) {
    const float v0 = values[span.c0];
    const float step = values[span.c1] - v0;
    for (int c = span.begin; c < span.end; ++c) out[c] = v0 + fraction[c] * step;
  }
}

float InterpolatedAt(const TileGrid& grid, int col, int row) {
  // The weights of a row depend on the row, the tile and the rows of tiles alone; callers ask
  // for many pixels of one row in turn.
  struct Cached {
    int row = -1, tile = 0, rows = 0;
    RowWeights weights;
  };
  thread_local Cached cached;
  if (cached.row != row || cached.tile != grid.tile || cached.rows != grid.rows)
    cached = {row, grid.tile, grid.rows, WeightsOfRow(grid, row)};
  const RowWeights& w = cached.weights;
  const float u = TileColumn(grid, col);
  const int c0 = std::min(static_cast<int>(u), grid.columns - 1);
  const int c1 = std::min(c0 + 1, grid.columns - 1);
  const float v0 = ColumnValue(grid, w, c0);
  const float v1 = ColumnValue(grid, w, c1);
  return v0 + (u - static_cast<float>(c0)) * (v1 - v0);
}

BackgroundTiles::BackgroundTiles(int width, int height, int tile, float quantum, bool whole_values)
    : width_(width),
      height_(height),
      tile_(tile),
      columns_((width + tile - 1) / tile),
      rows_((height + tile - 1) / tile),
      // Every second pixel each way in large tiles: enough samples, a quarter of the work.
      stride_(tile >= 32 ? 2 : 1),
      quantum_(quantum),
      whole_values_(whole_values),
      measures_(static_cast<size_t>(columns_) * rows_) {}

int BackgroundTiles::EndRow(int tile_row) const {
  return std::min(height_, (tile_row + 1) * tile_);
}

void BackgroundTiles::MeasureSamples(size_t tile_index, std::vector<float>& samples,
                                     std::vector<float>& scratch,
                                     std::vector<std::uint32_t>& counts) {
  const TileValue value = MeasureTile(samples, scratch, quantum_, whole_values_, counts);
  Measure& m = measures_[tile_index];
  m.has_background = value.has_background;
  m.has_noise = value.has_noise;
  m.background = value.background;
  m.noise = value.noise;
  m.floor_height = value.floor_height;
}

BackgroundAndNoise BackgroundTiles::Finish(int threads) {
  BackgroundAndNoise result;
  for (TileGrid* grid : {&result.background, &result.noise, &result.floor_height}) {
    grid->tile = tile_;
    grid->columns = columns_;
    grid->rows = rows_;
    grid->values.assign(measures_.size(), 0.0f);
  }
  std::vector<bool> has_background(measures_.size(), false);
  std::vector<bool> has_noise(measures_.size(), false);
  for (size_t i = 0; i < measures_.size(); ++i) {
    const Measure& m = measures_[i];
    if (m.has_background) {
      result.background.values[i] = m.background;
      result.floor_height.values[i] = m.floor_height;
      has_background[i] = true;
    }
    if (m.has_noise) {
      result.noise.values[i] = m.noise;
      has_noise[i] = true;
    }
  }
  result.measured =
      std::any_of(has_background.begin(), has_background.end(), [](bool k) { return k; });
  std::vector<bool> has_floor = has_background;
  // The three grids apart from each other, each on a thread of its own.
  RunParts(3, threads, [&](size_t grid) {
    if (grid == 0) {
      FillMissing(result.background.values, has_background, columns_, rows_, 0.0f);
      MedianFilter3x3(result.background.values, columns_, rows_);
    } else if (grid == 1) {
      FillMissing(result.noise.values, has_noise, columns_, rows_, 1.0f);
      MedianFilter3x3(result.noise.values, columns_, rows_);
    } else {
      FillMissing(result.floor_height.values, has_floor, columns_, rows_,
                  std::numeric_limits<float>::infinity());
      MedianFilter3x3(result.floor_height.values, columns_, rows_);
    }
  });
  return result;
}

BackgroundAndNoise EstimateBackground(const float* pixels, const std::uint8_t* mask,
                                      std::uint8_t excluded, int width, int height, int tile,
                                      float quantum, bool whole_values, int threads,
                                      const std::function<bool()>& stop) {
  BackgroundTiles tiles(width, height, tile, quantum, whole_values);
  const auto row = [&](int r) { return pixels + static_cast<size_t>(r) * width; };
  const auto mask_row = [&](int r) { return mask + static_cast<size_t>(r) * width; };
  std::mutex asking;
  bool stopped = false;
  RunParts(static_cast<size_t>(tiles.TileRows()), threads, [&](size_t tile_row) {
    if (stop) {
      const std::lock_guard<std::mutex> lock(asking);
      if (stopped || stop()) {
        stopped = true;
        return;
      }
    }
    tiles.MeasureTileRow(static_cast<int>(tile_row), row, mask_row, excluded);
  });
  if (stopped) return {};
  return tiles.Finish(threads);
}

}  // namespace backlaue
