// The smooth background of a film and its noise, estimated on a coarse grid of tiles.
#include "image/background_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

float Median(std::vector<float>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

TileValue MeasureTile(std::vector<float>& samples, std::vector<float>& scratch, double quantum) {
  TileValue value;
  if (samples.empty()) return value;
  double centre = Median(samples);
  scratch.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    scratch[i] = static_cast<float>(std::fabs(samples[i] - centre));
  double sigma = kMadToSigma * Median(scratch);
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
    if (count < 2) break;
    centre = sum / static_cast<double>(count);
    const double variance = std::max(0.0, sum2 / static_cast<double>(count) - centre * centre);
    sigma = std::sqrt(variance) / kClippedSigma;
    if (sigma == 0.0) break;
  }
  value.background = static_cast<float>(centre);
  value.has_noise = sigma > 0.0;
  value.noise = static_cast<float>(sigma);
  const double lowest = *std::min_element(samples.begin(), samples.end());
  if (value.has_noise && centre - lowest < kFloorSigmas * sigma)
    value.floor_height = static_cast<float>(std::max(0.0, centre - lowest));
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
  std::vector<float> window;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      window.clear();
      for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr) {
        for (int cc = std::max(0, c - 1); cc <= std::min(columns - 1, c + 1); ++cc) {
          window.push_back(values[static_cast<size_t>(rr) * columns + cc]);
        }
      }
      out[static_cast<size_t>(r) * columns + c] = Median(window);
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

void InterpolateRow(const TileGrid& grid, int row, int width, float* out) {
  const double v =
      std::clamp(TileCoordinate(row, grid.tile), 0.0, static_cast<double>(grid.rows - 1));
  const int r0 = std::min(static_cast<int>(v), grid.rows - 1);
  const int r1 = std::min(r0 + 1, grid.rows - 1);
  const float fv = static_cast<float>(v - r0);
  std::vector<float> column_values(static_cast<size_t>(grid.columns));
  for (int c = 0; c < grid.columns; ++c) {
    column_values[c] = grid.At(c, r0) + fv * (grid.At(c, r1) - grid.At(c, r0));
  }
  const float inverse_tile = 1.0f / static_cast<float>(grid.tile);
  const float last = static_cast<float>(grid.columns - 1);
  for (int c = 0; c < width; ++c) {
    const float u = std::clamp((static_cast<float>(c) + 0.5f) * inverse_tile - 0.5f, 0.0f, last);
    const int c0 = std::min(static_cast<int>(u), grid.columns - 1);
    const int c1 = std::min(c0 + 1, grid.columns - 1);
    out[c] =
        column_values[c0] + (u - static_cast<float>(c0)) * (column_values[c1] - column_values[c0]);
  }
}

BackgroundAndNoise EstimateBackground(const float* pixels, const std::uint8_t* mask,
                                      std::uint8_t excluded, int width, int height, int tile,
                                      float quantum, const std::function<bool()>& stop) {
  BackgroundAndNoise result;
  const int columns = (width + tile - 1) / tile;
  const int rows = (height + tile - 1) / tile;
  for (TileGrid* grid : {&result.background, &result.noise, &result.floor_height}) {
    grid->tile = tile;
    grid->columns = columns;
    grid->rows = rows;
    grid->values.assign(static_cast<size_t>(columns) * rows, 0.0f);
  }
  // Every second pixel each way in large tiles: enough samples, a quarter of the work.
  const int stride = tile >= 32 ? 2 : 1;
  std::vector<bool> has_background(result.background.values.size(), false);
  std::vector<bool> has_noise(result.noise.values.size(), false);
  std::vector<float> samples, scratch;
  for (int tr = 0; tr < rows; ++tr) {
    if (stop && stop()) return result;
    for (int tc = 0; tc < columns; ++tc) {
      samples.clear();
      const int r_end = std::min(height, (tr + 1) * tile);
      const int c_end = std::min(width, (tc + 1) * tile);
      size_t possible = 0;
      for (int r = tr * tile; r < r_end; r += stride) {
        const size_t base = static_cast<size_t>(r) * width;
        for (int c = tc * tile; c < c_end; c += stride) {
          ++possible;
          if ((mask[base + c] & excluded) == 0) samples.push_back(pixels[base + c]);
        }
      }
      if (samples.size() < std::max<size_t>(8, possible / 4)) continue;
      const TileValue value = MeasureTile(samples, scratch, quantum);
      const size_t i = static_cast<size_t>(tr) * columns + tc;
      if (value.has_background) {
        result.background.values[i] = value.background;
        result.floor_height.values[i] = value.floor_height;
        has_background[i] = true;
      }
      if (value.has_noise) {
        result.noise.values[i] = value.noise;
        has_noise[i] = true;
      }
    }
  }
  result.measured =
      std::any_of(has_background.begin(), has_background.end(), [](bool k) { return k; });
  std::vector<bool> has_floor = has_background;
  FillMissing(result.background.values, has_background, columns, rows, 0.0f);
  FillMissing(result.noise.values, has_noise, columns, rows, 1.0f);
  FillMissing(result.floor_height.values, has_floor, columns, rows,
              std::numeric_limits<float>::infinity());
  MedianFilter3x3(result.background.values, columns, rows);
  MedianFilter3x3(result.noise.values, columns, rows);
  MedianFilter3x3(result.floor_height.values, columns, rows);
  return result;
}
