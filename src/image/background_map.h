// The smooth background of a film and its noise, estimated on a coarse grid of tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
// (noise) and +infinity (floor height). `stop`, when given, is asked at every row of tiles; once it
// answers true the estimate ends at once, unfinished and not `measured`.
BackgroundAndNoise EstimateBackground(const float* pixels, const std::uint8_t* mask,
                                      std::uint8_t excluded, int width, int height, int tile,
                                      float quantum, const std::function<bool()>& stop = {});

// Writes background(col, row) interpolated for every pixel of one row into out (width values).
void InterpolateRow(const TileGrid& grid, int row, int width, float* out);
