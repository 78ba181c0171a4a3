// The smooth background of a film and its noise, estimated on a coarse grid of tiles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace backlaue {

// Values on a grid of square tiles laid from the top-left pixel; a value belongs to the centre of
// its tile.
struct TileGrid {
  int tile = 32;    // pixels a side
  int columns = 0;  // tiles across
  int rows = 0;     // tiles down
  std::vector<float> values;

  float At(int tile_col, int tile_row) const {
    return values[static_cast<std::size_t>(tile_row) * columns + tile_col];
  }
  // The value of the tile that holds the pixel.
  float Nearest(int col, int row) const { return At(col / tile, row / tile); }
  // Bilinear between tile centres, held constant beyond the outer centres.
  float Interpolated(double col, double row) const;
};

struct BackgroundAndNoise {
  TileGrid background;
  TileGrid noise;  // the standard deviation of one pixel about the background
  // How far the background lies above the lowest value of the tile when that value is near it
  // (within kFloorSigmas of the noise): the floor that counts of a few photons, a clipped frame
  // or exponential noise pile up at, whose noise has a long upper tail. +infinity elsewhere.
  TileGrid floor_height;
  bool measured = false;  // at least one tile had pixels enough to measure
};

// A tile's lowest value closer than this many standard deviations below its background is a
// floor that its values pile up at; Gaussian noise reaches 2.7 below in a tile of 256 samples.
inline constexpr double kFloorSigmas = 2.0;

// For every tile, the background and noise of its pixels that the mask does not exclude
// (`excluded` bits), by iterated clipping: start from the median and 1.4826 x the median absolute
// deviation, then three times keep the pixels within 3 sigma (and no less than 1.5 `quantum`, the
// step of the stored values, so that a tile of one value keeps its few pixels one step off) and
// take their mean and standard deviation. The clipping keeps the spots of the tile out; the mean
// and standard deviation stay continuous for integer counts of a few photons, where the median and
// its deviation would jump by whole counts; and the standard deviation of the pixels measures any
// noise, Poisson or not, correlated or not. Tiles with too few usable pixels (the collimator hole,
// gaps) or, for the noise, whose pixels all agree, take the mean of their neighbours; a 3 x 3
// median over the tiles then removes single tiles that a large spot fills. `pixels` holds width x
// height values in row-major order. A grid with no usable tile at all is 0 (background), 1
// (noise) and +infinity (floor height).
// `whole_values`: every value not excluded is a whole number, whose medians are then counted
// rather than sorted for. The tiles are measured on `threads` threads (0: every core), with the
// same result on any number. `stop`, when given, is asked before every row of tiles (one caller at
// a time); once it answers true the rows left are not measured and the estimate is unfinished.
BackgroundAndNoise EstimateBackground(const float* pixels, const std::uint8_t* mask,
                                      std::uint8_t excluded, int width, int height, int tile,
                                      float quantum, bool whole_values = false, int threads = 1,
                                      const std::function<bool()>& stop = {});

// EstimateBackground for values that are made a band of rows at a time and never held whole:
// each row of tiles is measured from the rows of its band, in any order and on any thread, and
// Finish gives what EstimateBackground gives for the same values.
class BackgroundTiles {
 public:
  BackgroundTiles(int width, int height, int tile, float quantum, bool whole_values);
  int TileRows() const { return rows_; }
  int FirstRow(int tile_row) const { return tile_row * tile_; }
  int EndRow(int tile_row) const;  // one past the last pixel row of the tile row
  // Measures one row of tiles; row(r) gives the width values of pixel row r of its band and
  // mask_row(r) its mask bytes. Rows of tiles may be measured at once on several threads.
  template <class Row, class MaskRow>
  void MeasureTileRow(int tile_row, const Row& row, const MaskRow& mask_row, std::uint8_t excluded);
  BackgroundAndNoise Finish(int threads = 1);  // on up to `threads` threads (0: every core)

 private:
  struct Measure {
    bool has_background = false;
    bool has_noise = false;
    float background = 0.0f;
    float noise = 0.0f;
    float floor_height = 0.0f;
  };
  void MeasureSamples(std::size_t tile_index, std::vector<float>& samples,
                      std::vector<float>& scratch, std::vector<std::uint32_t>& counts);
  int width_, height_, tile_, columns_, rows_, stride_;
  float quantum_;
  bool whole_values_;
  std::vector<Measure> measures_;
};

template <class Row, class MaskRow>
void BackgroundTiles::MeasureTileRow(int tile_row, const Row& row, const MaskRow& mask_row,
                                     std::uint8_t excluded) {
  std::vector<float> samples, scratch;
  std::vector<std::uint32_t> counts;
  // The samples of every tile of the row at once, a pixel row at a time.
  std::vector<std::vector<float>> tiles(static_cast<std::size_t>(columns_));
  // Room for every sample of a whole tile at once, rather than growing a step at a time.
  const int extent = std::min({tile_, width_, height_});
  const auto side = static_cast<std::size_t>((extent + stride_ - 1) / stride_);
  for (std::vector<float>& into : tiles) into.reserve(side * side);
  std::vector<std::size_t> possible(static_cast<std::size_t>(columns_), 0);
  for (int r = FirstRow(tile_row); r < EndRow(tile_row); r += stride_) {
    const float* values = row(r);
    const std::uint8_t* mask = mask_row(r);
    for (int tc = 0; tc < columns_; ++tc) {
      std::vector<float>& into = tiles[static_cast<std::size_t>(tc)];
      const int c_end = std::min(width_, (tc + 1) * tile_);
      for (int c = tc * tile_; c < c_end; c += stride_) {
        ++possible[static_cast<std::size_t>(tc)];
        if ((mask[c] & excluded) == 0) into.push_back(values[c]);
      }
    }
  }
  for (int tc = 0; tc < columns_; ++tc) {
    std::vector<float>& into = tiles[static_cast<std::size_t>(tc)];
    if (into.size() < std::max<std::size_t>(8, possible[static_cast<std::size_t>(tc)] / 4))
      continue;
    MeasureSamples(static_cast<std::size_t>(tile_row) * columns_ + tc, into, scratch, counts);
  }
}

// Writes background(col, row) interpolated for every pixel of one row into out (width values).
void InterpolateRow(const TileGrid& grid, int row, int width, float* out);
// The value InterpolateRow writes for one pixel, to the last bit.
float InterpolatedAt(const TileGrid& grid, int col, int row);

// InterpolateRow for many rows of one grid, the weights of the columns worked out once; the
// same values to the last bit.
class RowInterpolation {
 public:
  RowInterpolation(const TileGrid& grid, int width);
  // Writes the width values of one row into out; `scratch` holds a row of tile values.
  void Row(int row, float* out, std::vector<float>& scratch) const;

 private:
  // The pixel columns [begin, end) that lie between the same two tile columns c0 and c1.
  struct Span {
    int begin = 0, end = 0, c0 = 0, c1 = 0;
  };
  const TileGrid* grid_;
  std::vector<Span> spans_;
  std::vector<float> fraction_;
};

}  // namespace backlaue
