// The spot search: finding the diffraction spots of a film image and measuring them.
#include "image/spot_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/parallel_parts.h"
#include "image/background_map.h"
#include "image/gaussian_fit.h"
#include "image/noise_tail.h"
#include "image/spot_mask.h"

namespace backlaue {

namespace {

// A pixel this many sigma above the background whose neighbours hold on average less than
// kHotNeighbourShare of its excess is a hot pixel: even a sharp spot of sigma 0.6 pixel puts 15 %
// of its peak into the mean of the eight neighbours.
constexpr double kHotSigma = 5.0;
constexpr double kHotNeighbourShare = 0.1;
// A peak whose brightest two pixels hold more than this share of its 3 x 3 sum is a spike of one
// or two pixels, not a spot (a spot of sigma 0.6 pixel holds 56 %).
constexpr double kSpikeShare = 0.8;
// A peak is on a bright row (column) when the pixels beyond the spot radius on both sides along
// the row hold more than kLineAlong of its excess, and those on one side across less than
// kLineAcross of what lies along.
constexpr double kLineAlong = 0.4;
constexpr double kLineAcross = 0.5;
// A flat top of saturated pixels larger than this is an overexposed area, not a spot.
constexpr size_t kMaxSaturatedSpotPixels = 10000;
// The least noise taken for one pixel, in quanta of the stored values: a background without noise
// has none, and then a few counts together are still no spot.
constexpr double kNoiseFloorQuanta = 0.5;
// The pixels of the sums the candidates are found on.
constexpr int kSumPixels = 9;
// Rows a thread takes at a time in the passes over the whole image.
constexpr int kBandRows = 64;

struct Candidate {
  int col = 0;
  int row = 0;
  float strength = 0.0f;  // the 3 x 3 sum of excess at the local maximum
};

std::string SettingsError(const SpotSearchSettings& s) {
  const auto in = [](double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
  };
  if (!in(s.threshold, 0.0, 1e6) || s.threshold == 0.0)
    return "the threshold must be above 0 sigma";
  if (!in(s.min_separation, 0.0, 1e4))
    return "the minimum separation must be from 0 to 10000 pixels";
  if (s.mask_radius && !in(*s.mask_radius, 0.0, 1e6))
    return "the mask radius must be from 0 to 1000000 pixels";
  if (s.max_spots < 1 || s.max_spots > kMaxFilmSpots)
    return "the largest number of spots must be from 1 to " + std::to_string(kMaxFilmSpots);
  if (s.spot_radius < 1 || s.spot_radius > 25) return "the spot radius must be from 1 to 25 pixels";
  if (s.background_tile < 8 || s.background_tile > 4096)
    return "the background tile must be from 8 to 4096 pixels";
  if (!in(s.saturation, 0.0, 1e38))
    return "the saturation level must be 0 (found from the image) or above";
  if (s.threads < 0 || s.threads > kLargestThreadCount)
    return "the threads must be from 0 (one on every core) to " +
           std::to_string(kLargestThreadCount);
  return {};
}

class SpotSearch {
 public:
  SpotSearch(const FilmImage& image, const FilmCalibration& calibration,
             const SpotSearchSettings& settings, const SpotSearchStop& stop)
      : image_(image),
        calibration_(calibration),
        settings_(settings),
        width_(image.width),
        height_(image.height),
        threads_(settings.threads),
        stop_(stop) {}

  // Whether the stop was asked for: the request is asked by one part at a time, and once it has
  // answered true it is not asked again.
  bool Stopped() const {
    if (stopped_.load()) return true;
    if (!stop_) return false;
    const std::lock_guard<std::mutex> lock(asking_);
    if (!stopped_.load() && stop_()) stopped_.store(true);
    return stopped_.load();
  }

  SpotSearchResult Run() {
    const double hole = settings_.mask_radius.value_or(calibration_.mask_radius_px);
    const SampleLevels levels = QuantumAndSaturation(image_, settings_.saturation, threads_);
    quantum_ = levels.quantum;
    mask_ = BuildSpotMask(image_, calibration_.centre_col, calibration_.centre_row, hole,
                          levels.saturation, quantum_, threads_);
    if (Stopped()) return {};
    const bool whole = quantum_ > 0.0f;
    const std::function<bool()> asked = [this] { return Stopped(); };
    pixel_stats_ =
        EstimateBackground(image_.pixels.data(), mask_.data(), kMaskNotBackground, width_, height_,
                           settings_.background_tile, quantum_, whole, threads_, asked);
    if (Stopped()) return {};
    // Runs of one value everywhere and nothing else: a background without any noise, whose runs
    // are the background itself.
    if (!pixel_stats_.measured) {
      bool runs = false;
      for (std::uint8_t& m : mask_) {
        runs = runs || (m & kMaskDead);
        m &= static_cast<std::uint8_t>(~kMaskDead);
      }
      if (runs) {
        pixel_stats_ = EstimateBackground(image_.pixels.data(), mask_.data(), kMaskNotBackground,
                                          width_, height_, settings_.background_tile, quantum_,
                                          whole, threads_, asked);
        if (Stopped()) return {};
      }
    }
    // With no pixel to measure a background on (all masked or saturated) nothing stands above it.
    if (!pixel_stats_.measured) {
      CountMasked();
      result_.masked_pixels = 0;
      result_.saturated_pixels = 0;
      return std::move(result_);
    }
    background_rows_.emplace(pixel_stats_.background, width_);
    ComputeHotLevels();
    if (Stopped()) return {};
    MaskHotPixels();
    if (Stopped()) return {};
    std::vector<std::vector<Candidate>> maxima;
    sum_noise_ = MeasureSumNoise(maxima);
    if (Stopped()) return {};
    ComputeSumLevels();
    CountMasked();
    std::vector<float> noise = pixel_stats_.noise.values;
    for (float& n : noise) n = std::max(n, static_cast<float>(kNoiseFloorQuanta * quantum_));
    std::nth_element(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(noise.size() / 2),
                     noise.end());
    result_.median_noise = noise[noise.size() / 2];

    std::vector<Candidate> candidates =
        LevelsAboveZero() ? KeepAboveLevels(maxima) : FindCandidates();
    maxima = {};
    if (Stopped()) return {};
    result_.candidates = candidates.size();
    const auto stronger = [](const Candidate& a, const Candidate& b) {
      return a.strength > b.strength;
    };
    if (candidates.size() > kMaxMeasuredPeaks) {
      std::nth_element(candidates.begin(), candidates.begin() + kMaxMeasuredPeaks, candidates.end(),
                       stronger);
      candidates.resize(kMaxMeasuredPeaks);
    }
    std::sort(candidates.begin(), candidates.end(), stronger);
    MeasureAll(candidates);
    if (Stopped()) return {};

    std::stable_sort(
        result_.spots.begin(), result_.spots.end(),
        [](const FilmSpot& a, const FilmSpot& b) { return a.intensity > b.intensity; });
    result_.found = result_.spots.size();
    if (result_.spots.size() > static_cast<size_t>(settings_.max_spots))
      result_.spots.resize(settings_.max_spots);
    return std::move(result_);
  }

 private:
  size_t Index(int col, int row) const { return static_cast<size_t>(row) * width_ + col; }
  bool Inside(int col, int row) const {
    return col >= 0 && row >= 0 && col < width_ && row < height_;
  }
  bool Signal(int col, int row) const {
    return Inside(col, row) && (mask_[Index(col, row)] & kMaskNoSignal) == 0;
  }
  // The image less its background; 0 where there is no signal. Made where it is wanted, a row
  // at a time or a pixel at a time alike, rather than kept for the whole image.
  float Excess(int col, int row) const {
    const size_t i = Index(col, row);
    return (mask_[i] & kMaskNoSignal)
               ? 0.0f
               : image_.pixels[i] - InterpolatedAt(pixel_stats_.background, col, row);
  }
  void ExcessRow(int r, float* background, float* out) const {
    thread_local std::vector<float> tile_values;
    background_rows_->Row(r, background, tile_values);
    const std::uint8_t* mask = mask_.data() + Index(0, r);
    const float* pixels = image_.pixels.data() + Index(0, r);
    // The excess kept or made +0 by its bits, in a loop the compiler can widen.
    const int width = width_;
    for (int c = 0; c < width; ++c) {
      const auto excess = std::bit_cast<std::uint32_t>(pixels[c] - background[c]);
      const std::uint32_t keep = (mask[c] & kMaskNoSignal) != 0 ? 0u : ~0u;
      out[c] = std::bit_cast<float>(excess & keep);
    }
  }

  // The bands of rows the whole-image passes hand out to threads.
  size_t Bands() const { return static_cast<size_t>((height_ + kBandRows - 1) / kBandRows); }

  void CountMasked() {
    std::vector<std::array<size_t, 3>> counts(Bands(), {0, 0, 0});
    RunParts(Bands(), threads_, [&](size_t band) {
      if (Stopped()) return;
      const size_t begin = band * kBandRows * static_cast<size_t>(width_);
      const size_t end = std::min(mask_.size(), begin + kBandRows * static_cast<size_t>(width_));
      // Counted apart from the other bands' counts, which neighbouring threads write.
      // A band holds far fewer than 2^32 pixels; counts of 32 bits widen into wide registers.
      std::uint32_t invalid = 0, masked = 0, saturated = 0;
      const std::uint8_t* mask = mask_.data();
      for (size_t i = begin; i < end; ++i) {
        const std::uint32_t m = mask[i];
        invalid += (m & kMaskInvalid) != 0 ? 1u : 0u;
        masked += (m & (kMaskNoSignal & ~kMaskHot)) != 0 ? 1u : 0u;
        saturated += (m & kMaskSaturated) != 0 ? 1u : 0u;
      }
      counts[band] = {invalid, masked, saturated};
    });
    for (const auto& count : counts) {
      result_.invalid_pixels += count[0];
      result_.masked_pixels += count[1];
      result_.saturated_pixels += count[2];
    }
  }

  // The noise of a tile's sums of `pixels` pixels whose measured deviation is `sigma`.
  SumNoise NoiseOf(const TileGrid& sigma, int tile_col, int tile_row, int pixels) const {
    SumNoise noise;
    noise.sigma = sigma.At(tile_col, tile_row);
    noise.floor = kNoiseFloorQuanta * quantum_ * std::sqrt(static_cast<double>(pixels));
    noise.height = pixel_stats_.floor_height.At(tile_col, tile_row);
    noise.pixels = pixels;
    noise.quantum = quantum_;
    return noise;
  }

  // For every tile, the excess of one pixel beyond which it may be hot, and that of the 3 x 3
  // sums beyond which a peak is a candidate.
  void ComputeHotLevels() {
    hot_levels_ = pixel_stats_.noise;
    RunParts(static_cast<size_t>(hot_levels_.rows), threads_, [&](size_t tr) {
      if (Stopped()) return;
      for (int tc = 0; tc < hot_levels_.columns; ++tc) {
        hot_levels_.values[tr * hot_levels_.columns + tc] = static_cast<float>(
            NoiseThreshold(kHotSigma, NoiseOf(pixel_stats_.noise, tc, static_cast<int>(tr), 1)));
      }
    });
  }
  void ComputeSumLevels() {
    sum_levels_ = sum_noise_;
    RunParts(static_cast<size_t>(sum_levels_.rows), threads_, [&](size_t tr) {
      if (Stopped()) return;
      for (int tc = 0; tc < sum_levels_.columns; ++tc) {
        sum_levels_.values[tr * sum_levels_.columns + tc] = static_cast<float>(NoiseThreshold(
            settings_.threshold, NoiseOf(sum_noise_, tc, static_cast<int>(tr), kSumPixels)));
      }
    });
  }
  // The noise of the sum at a pixel, for its signal-to-noise ratio.
  double SumSigma(int col, int row) const {
    const SumNoise noise =
        NoiseOf(sum_noise_, col / sum_noise_.tile, row / sum_noise_.tile, kSumPixels);
    return std::max(noise.sigma, noise.floor);
  }

  // A pixel far above its tile's level whose signal neighbours hold little of its excess. The
  // pixels above the level are found on every core; whether each is hot is then judged in reading
  // order, since a hot pixel masked no longer counts as the neighbour of the next.
  void MaskHotPixels() {
    const TileGrid& levels = hot_levels_;
    const int tile = levels.tile;
    // A pixel above its level, with the excess of its eight neighbours as they are before any
    // is masked (an earlier one masked hot no longer counts).
    struct Above {
      size_t index = 0;
      float excess = 0.0f;
      std::array<float, 8> neighbours{};
    };
    std::vector<std::vector<Above>> above(Bands());
    RunParts(Bands(), threads_, [&](size_t band) {
      if (Stopped()) return;
      // The excess of rows r - 1, r and r + 1, with a zero before and after each row: 0 is what
      // a pixel without signal or beyond the image adds.
      const size_t padded = static_cast<size_t>(width_) + 2;
      std::vector<float> background(static_cast<size_t>(width_));
      std::array<std::vector<float>, 3> rows;
      for (std::vector<float>& row : rows) row.assign(padded, 0.0f);
      const auto fill = [&](int r, std::vector<float>& into) {
        if (r < 0 || r >= height_) {
          std::fill(into.begin(), into.end(), 0.0f);
        } else {
          ExcessRow(r, background.data(), into.data() + 1);
        }
      };
      const int first = static_cast<int>(band) * kBandRows;
      const int r_end = std::min(height_, first + kBandRows);
      fill(first - 1, rows[0]);
      fill(first, rows[1]);
      for (int r = first; r < r_end; ++r) {
        fill(r + 1, rows[2]);
        const float* excess = rows[1].data() + 1;
        const std::uint8_t* mask = mask_.data() + Index(0, r);
        const int tile_row = r / tile;
        for (int tc = 0; tc < levels.columns; ++tc) {
          const float level = levels.At(tc, tile_row);
          const int c_end = std::min(width_, (tc + 1) * tile);
          for (int c = tc * tile; c < c_end; ++c) {
            if (!(excess[c] > level) || (mask[c] & kMaskNoSignal)) continue;
            Above pixel;
            pixel.index = Index(c, r);
            pixel.excess = excess[c];
            size_t k = 0;
            for (size_t slot = 0; slot < 3; ++slot) {
              const float* row = rows[slot].data() + 1;
              for (int dc = -1; dc <= 1; ++dc) {
                if (slot == 1 && dc == 0) continue;
                pixel.neighbours[k++] = row[c + dc];
              }
            }
            above[band].push_back(pixel);
          }
        }
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
      }
    });
    for (const std::vector<Above>& band : above) {
      for (const Above& pixel : band) {
        const int c = static_cast<int>(pixel.index % static_cast<size_t>(width_));
        const int r = static_cast<int>(pixel.index / static_cast<size_t>(width_));
        double sum = 0.0;
        int count = 0;
        size_t k = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0) continue;
            const float e = pixel.neighbours[k++];
            if (Signal(c + dc, r + dr)) {
              sum += e;
              ++count;
            }
          }
        }
        if (count >= 3 && sum / count < kHotNeighbourShare * pixel.excess) {
          mask_[pixel.index] |= kMaskHot;
          ++result_.hot_pixels;
        }
      }
    }
  }

  // The 3 x 3 sums of the excess (the image border counts as 0), a row after another from a
  // first one, from three rolling rows of the excess summed across: no more than a few rows of
  // the image are held.
  class SumRows {
   public:
    SumRows(const SpotSearch& search, int first)
        : search_(search),
          width_(static_cast<size_t>(search.width_)),
          row_(first),
          background_(width_),
          excess_(width_ + 2, 0.0f),
          zeros_(width_, 0.0f) {
      Across(first - 1, across_[0]);
      Across(first, across_[1]);
    }
    // The sums of the next row into out (width values).
    void Next(std::vector<float>& out) {
      out.resize(width_);
      Next(out.data());
    }
    void Next(float* sums) {
      Across(row_ + 1, across_[2]);
      // Rows beyond the image add zeros, as the border counts.
      const float* above = row_ > 0 ? across_[0].data() : zeros_.data();
      const float* middle = across_[1].data();
      const float* below = row_ + 1 < search_.height_ ? across_[2].data() : zeros_.data();
      for (size_t c = 0; c < width_; ++c) sums[c] = middle[c] + above[c] + below[c];
      Advance();
    }

   private:
    void Advance() {
      std::swap(across_[0], across_[1]);
      std::swap(across_[1], across_[2]);
      ++row_;
    }
    void Across(int r, std::vector<float>& into) {
      if (r < 0 || r >= search_.height_) {
        into.assign(width_, 0.0f);
        return;
      }
      into.resize(width_);
      // The excess between a zero before the first pixel and one after the last.
      search_.ExcessRow(r, background_.data(), excess_.data() + 1);
      const float* left = excess_.data();
      const float* in = left + 1;
      const float* right = left + 2;
      float* out = into.data();
      for (size_t c = 0; c < width_; ++c) out[c] = in[c] + left[c] + right[c];
    }

    const SpotSearch& search_;
    const size_t width_;
    int row_;  // the row that Next makes
    std::vector<float> background_, excess_, zeros_;
    std::array<std::vector<float>, 3> across_;  // of rows row_ - 1, row_, row_ + 1
  };

  // The noise of the 3 x 3 sums on the tiles of the background, each row of tiles from the sums
  // of its own rows. The same sums give, for every row of tiles, its local maxima above 0 (as
  // FindCandidates takes them), so that the sums need not be made again once the levels are known.
  TileGrid MeasureSumNoise(std::vector<std::vector<Candidate>>& maxima) const {
    BackgroundTiles tiles(width_, height_, settings_.background_tile, quantum_, false);
    maxima.assign(static_cast<size_t>(tiles.TileRows()), {});
    RunParts(static_cast<size_t>(tiles.TileRows()), threads_, [&](size_t tile_row) {
      if (Stopped()) return;
      const int first = tiles.FirstRow(static_cast<int>(tile_row));
      const int end = tiles.EndRow(static_cast<int>(tile_row));
      SumRows sums(*this, std::max(0, first - 1));
      // The sums of row k in rows[k % 3] between two -infinity, which no maximum compares
      // against; a row is looked at for maxima as soon as the row below it is made, so that three
      // rows are enough.
      const size_t padded = static_cast<size_t>(width_) + 2;
      constexpr float kNone = -std::numeric_limits<float>::infinity();
      std::array<std::vector<float>, 3> rows;
      for (std::vector<float>& row : rows) row.assign(padded, kNone);
      const std::vector<float> beyond(padded, kNone);  // a row off the image
      std::vector<std::uint8_t> peak(static_cast<size_t>(width_));
      std::vector<int> columns(static_cast<size_t>(width_) + 1);
      int made = std::max(0, first - 1) - 1;  // the last row made
      int looked = first;                     // the next row to look at
      std::vector<Candidate>& found = maxima[tile_row];
      const auto sums_of = [&](int r) { return rows[static_cast<size_t>(r % 3)].data() + 1; };
      const auto make_next = [&] {
        ++made;
        sums.Next(sums_of(made));
        while (looked < end && (looked < made || made == height_ - 1)) {
          const int r = looked++;
          const float* m = sums_of(r);
          const float* a = r > 0 ? sums_of(r - 1) : beyond.data() + 1;
          const float* b = r + 1 < height_ ? sums_of(r + 1) : beyond.data() + 1;
          // IsLocalMaximum's comparisons for every pixel at once, without its branches, and then
          // the columns of the maxima gathered without a branch (the width held apart, as the
          // flags' bytes could alias it).
          const std::uint8_t* mask = mask_.data() + Index(0, r);
          std::uint8_t* flags = peak.data();
          const int width = width_;
          for (int c = 0; c < width; ++c) {
            const float d = m[c];
            flags[c] = static_cast<std::uint8_t>(
                (d > 0.0f) & !(a[c - 1] >= d) & !(a[c] >= d) & !(a[c + 1] >= d) & !(m[c - 1] >= d) &
                !(m[c + 1] > d) & !(b[c - 1] > d) & !(b[c] > d) & !(b[c + 1] > d));
          }
          int* at = columns.data();
          int n = 0;
          for (int c = 0; c < width; ++c) {
            at[n] = c;
            static_assert(kMaskHole == 1);
            n += flags[c] & ~mask[c] & kMaskHole;  // not in the hole
          }
          for (int k = 0; k < n; ++k) found.push_back({at[k], r, m[at[k]]});
        }
      };
      tiles.MeasureTileRow(
          static_cast<int>(tile_row),
          [&](int r) {
            while (made < r) make_next();
            return sums_of(r);
          },
          [&](int r) { return mask_.data() + Index(0, r); }, kMaskNotBackground);
      while (looked < end) make_next();
    });
    return tiles.Finish(threads_).noise;
  }

  // Whether every level of the sums lies at 0 or above, so that the maxima above 0 hold every
  // candidate.
  bool LevelsAboveZero() const {
    return std::all_of(sum_levels_.values.begin(), sum_levels_.values.end(),
                       [](float level) { return !(level < 0.0f); });
  }

  // The maxima above their tile's level, in reading order as FindCandidates gives them.
  std::vector<Candidate> KeepAboveLevels(const std::vector<std::vector<Candidate>>& maxima) const {
    const int tile = sum_levels_.tile;
    std::vector<Candidate> all;
    for (const std::vector<Candidate>& tile_row : maxima) {
      for (const Candidate& m : tile_row) {
        if (m.strength > sum_levels_.At(m.col / tile, m.row / tile)) all.push_back(m);
      }
    }
    return all;
  }

  // Local maxima of the sums above the threshold: strictly above the neighbours before them in
  // reading order and not below those after, so that a plateau gives one maximum. A maximum may
  // lie on a pixel without signal (a dead or invalid pixel in a spot), but not in the hole; the
  // spot is measured from its brightest pixel.
  std::vector<Candidate> FindCandidates() const {
    const int tile = sum_levels_.tile;
    std::vector<std::vector<Candidate>> found(Bands());
    RunParts(Bands(), threads_, [&](size_t band) {
      if (Stopped()) return;
      const int first = static_cast<int>(band) * kBandRows;
      const int last = std::min(height_, first + kBandRows);
      // The sums of rows r - 1, r and r + 1 (those beyond the image not made).
      SumRows sums(*this, std::max(0, first - 1));
      std::array<std::vector<float>, 3> rows;
      if (first > 0) sums.Next(rows[0]);
      sums.Next(rows[1]);
      for (int r = first; r < last; ++r) {
        if (r + 1 < height_) sums.Next(rows[2]);
        const auto sum_at = [&](int c, int rr) {
          const int slot = rr - r + 1;  // 0, 1 or 2 for the rows above, at and below r
          return rows[static_cast<size_t>(slot)][c];
        };
        const int tile_row = r / tile;
        for (int tc = 0; tc < sum_levels_.columns; ++tc) {
          const float level = sum_levels_.At(tc, tile_row);
          const int c_end = std::min(width_, (tc + 1) * tile);
          for (int c = tc * tile; c < c_end; ++c) {
            const float d = rows[1][c];
            if (!(d > level) || (mask_[Index(c, r)] & kMaskHole)) continue;
            if (IsLocalMaximum(c, r, d, sum_at)) found[band].push_back({c, r, d});
          }
        }
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
      }
    });
    std::vector<Candidate> all;
    for (const std::vector<Candidate>& band : found)
      all.insert(all.end(), band.begin(), band.end());
    return all;
  }

  template <class SumAt>
  bool IsLocalMaximum(int c, int r, float d, const SumAt& sum_at) const {
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if ((dr == 0 && dc == 0) || !Inside(c + dc, r + dr)) continue;
        const float other = sum_at(c + dc, r + dr);
        const bool before = dr < 0 || (dr == 0 && dc < 0);
        if (before ? other >= d : other > d) return false;
      }
    }
    return true;
  }

  // The mean excess of the signal pixels at steps first..last from (c, r) in direction (dc, dr);
  // NaN when none is usable.
  double SideMean(int c, int r, int dc, int dr, int first, int last) const {
    double sum = 0.0;
    int count = 0;
    for (int k = first; k <= last; ++k) {
      if (Signal(c + k * dc, r + k * dr)) {
        sum += Excess(c + k * dc, r + k * dr);
        ++count;
      }
    }
    return count > 0 ? sum / count : std::nan("");
  }

  // A peak that continues along a row (or column) well beyond a spot, while at least one side
  // across it is much darker, lies on a bright line: the edge of a module gap or a bad row or
  // column (with a spot beside it, one side across may be bright). A peak that continues along
  // both while all four diagonals are dark lies where a bright row crosses a bright column. A
  // large round spot is as bright across and along the diagonals as along, and stays.
  bool OnLine(int c, int r, double peak) const {
    const int first = settings_.spot_radius + 1;
    const int last = settings_.spot_radius + 3;
    // The dimmer of the two opposite arms (an arm off the image or masked does not count).
    const auto level = [&](int dc, int dr) {
      const double a = SideMean(c, r, dc, dr, first, last);
      const double b = SideMean(c, r, -dc, -dr, first, last);
      if (std::isnan(a)) return b;
      if (std::isnan(b)) return a;
      return std::min(a, b);
    };
    const auto darkest = [&](int dc, int dr) {
      const double a = SideMean(c, r, dc, dr, first, last);
      const double b = SideMean(c, r, -dc, -dr, first, last);
      return std::fmin(a, b);  // NaN only when both arms are missing
    };
    const double row = level(1, 0), column = level(0, 1);
    const bool along_row = row > kLineAlong * peak;
    const bool along_column = column > kLineAlong * peak;
    if (along_row && darkest(0, 1) < kLineAcross * row) return true;
    if (along_column && darkest(1, 0) < kLineAcross * column) return true;
    if (along_row && along_column) {
      const double diagonal = std::fmax(level(1, 1), level(1, -1));
      return diagonal < kLineAcross * std::min(row, column);
    }
    return false;
  }

  // The centre of the saturated pixels joined to (c, r), and their count: the flat top of a
  // saturated spot, whose centroid within a window would lean towards where the search entered it.
  std::pair<double, double> SaturatedCentre(int c, int r, size_t& count) const {
    std::vector<std::pair<int, int>> stack = {{c, r}};
    std::unordered_set<size_t> visited;
    visited.insert(Index(c, r));
    double sum_c = 0.0, sum_r = 0.0;
    count = 0;
    while (!stack.empty() && count < kMaxSaturatedSpotPixels) {
      const auto [pc, pr] = stack.back();
      stack.pop_back();
      sum_c += pc;
      sum_r += pr;
      ++count;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = pc + dc, nr = pr + dr;
          if (!Signal(nc, nr) || !(mask_[Index(nc, nr)] & kMaskSaturated)) continue;
          if (visited.insert(Index(nc, nr)).second) stack.emplace_back(nc, nr);
        }
      }
    }
    return {sum_c / static_cast<double>(count), sum_r / static_cast<double>(count)};
  }

  // Whether a spot already taken lies closer than the minimum separation to (col, row).
  bool TooClose(double col, double row) const {
    const double separation = settings_.min_separation;
    if (!(separation > 0.0)) return false;
    const auto [cc, cr] = Cell(col, row);
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        const auto found = accepted_.find(CellKey(cc + dc, cr + dr));
        if (found == accepted_.end()) continue;
        for (const auto& [c, r] : found->second) {
          if (std::hypot(c - col, r - row) < separation) return true;
        }
      }
    }
    return false;
  }

  // The cell of a grid as wide as the minimum separation, so that a closer spot lies in one of
  // the 3 x 3 cells around.
  std::pair<int, int> Cell(double col, double row) const {
    const double cell = std::max(1.0, settings_.min_separation);
    return {static_cast<int>(std::floor(col / cell)), static_cast<int>(std::floor(row / cell))};
  }

  static std::int64_t CellKey(int cc, int cr) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(cr))
                                         << 32 |
                                     static_cast<std::uint32_t>(cc));
  }

  void Accept(double col, double row) {
    const auto [cc, cr] = Cell(col, row);
    accepted_[CellKey(cc, cr)].emplace_back(col, row);
  }

  // The centroid of the positive excess within the spot radius of (c, r).
  std::pair<double, double> Centroid(int c, int r) const {
    const int radius = settings_.spot_radius;
    double sum = 0.0, sum_c = 0.0, sum_r = 0.0;
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dc = -radius; dc <= radius; ++dc) {
        if (!Signal(c + dc, r + dr)) continue;
        const double w = std::max(0.0f, Excess(c + dc, r + dr));
        sum += w;
        sum_c += w * dc;
        sum_r += w * dr;
      }
    }
    if (!(sum > 0.0)) return {c, r};
    return {c + sum_c / sum, r + sum_r / sum};
  }

  // The centroid of what stands above the plane through the border of the window around (c, r):
  // a spot on the tail of a brighter one, whose centroid over the excess alone leans towards it.
  std::pair<double, double> CentroidAbovePlane(int c, int r) const {
    const int radius = settings_.spot_radius;
    // Least squares of e = a + b dc + d dr over the border pixels (symmetric, so the normal
    // equations are diagonal when the border is whole).
    double n = 0.0, se = 0.0, sc = 0.0, sr = 0.0, scc = 0.0, srr = 0.0, sce = 0.0, sre = 0.0,
           scr = 0.0;
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dc = -radius; dc <= radius; ++dc) {
        if (std::max(std::abs(dc), std::abs(dr)) != radius || !Signal(c + dc, r + dr)) continue;
        const double e = Excess(c + dc, r + dr);
        n += 1.0;
        se += e;
        sc += dc;
        sr += dr;
        scc += dc * dc;
        srr += dr * dr;
        scr += dc * dr;
        sce += dc * e;
        sre += dr * e;
      }
    }
    if (n < 3.0 * radius) return Centroid(c, r);
    // The 3 x 3 normal equations, solved by Cramer's rule.
    const double m[3][3] = {{n, sc, sr}, {sc, scc, scr}, {sr, scr, srr}};
    const double v[3] = {se, sce, sre};
    const auto det3 = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double det = det3(m);
    if (!(std::fabs(det) > 1e-9)) return Centroid(c, r);
    double p[3];
    for (int k = 0; k < 3; ++k) {
      double mk[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? v[i] : m[i][j];
      p[k] = det3(mk) / det;
    }
    double sum = 0.0, sum_c = 0.0, sum_r = 0.0;
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dc = -radius; dc <= radius; ++dc) {
        if (!Signal(c + dc, r + dr)) continue;
        const double w = std::max(0.0, Excess(c + dc, r + dr) - (p[0] + p[1] * dc + p[2] * dr));
        sum += w;
        sum_c += w * dc;
        sum_r += w * dr;
      }
    }
    if (!(sum > 0.0)) return Centroid(c, r);
    return {c + sum_c / sum, r + sum_r / sum};
  }

  // The fit, or nullopt when it fails (or a pixel of the window is saturated).
  std::optional<GaussianSpot> Refine(double col, double row, double peak) const {
    const int radius = settings_.spot_radius;
    const int c = static_cast<int>(std::lround(col));
    const int r = static_cast<int>(std::lround(row));
    std::vector<FitSample> samples;
    double sum = 0.0, sum2 = 0.0;
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dc = -radius; dc <= radius; ++dc) {
        if (!Signal(c + dc, r + dr)) continue;
        if (mask_[Index(c + dc, r + dr)] & kMaskSaturated) return std::nullopt;
        const double e = Excess(c + dc, r + dr);
        samples.push_back({static_cast<double>(c + dc), static_cast<double>(r + dr), e});
        const double w = std::max(0.0, e);
        sum += w;
        sum2 += w * ((c + dc - col) * (c + dc - col) + (r + dr - row) * (r + dr - row));
      }
    }
    const double sigma =
        sum > 0.0 ? std::clamp(std::sqrt(sum2 / (2.0 * sum)), 0.5, static_cast<double>(radius))
                  : 1.0;
    const auto fit = FitGaussianSpot(samples, {peak, col, row, sigma, 0.0}, 2.0 * radius, 1.5);
    return fit;
  }

  // What the first look at a candidate decided, before the separation from stronger spots.
  enum class Verdict { kNone, kSpike, kLine, kSpot };
  struct Peak {
    Verdict verdict = Verdict::kNone;
    int pc = 0, pr = 0;  // the brightest pixel
    double peak = 0.0;
    double col = 0.0, row = 0.0;  // where the separation counts from
    int radius = 0;
    bool saturated_top = false;
  };

  Peak LookAt(const Candidate& candidate) const {
    Peak p;
    // The brightest pixel at the maximum of the sums.
    int pc = candidate.col, pr = candidate.row;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        const int c = candidate.col + dc, r = candidate.row + dr;
        if (Signal(c, r) && Excess(c, r) > Excess(pc, pr)) pc = c, pr = r;
      }
    }
    const double peak = Excess(pc, pr);
    if (!(peak > 0.0)) return p;

    double sum3 = 0.0, second = 0.0;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if (!Signal(pc + dc, pr + dr)) continue;
        const double e = Excess(pc + dc, pr + dr);
        sum3 += e;
        if (dr != 0 || dc != 0) second = std::max(second, e);
      }
    }
    if (!(sum3 > 0.0) || (peak + second) > kSpikeShare * sum3) {
      p.verdict = Verdict::kSpike;
      return p;
    }
    if (OnLine(pc, pr, peak)) {
      p.verdict = Verdict::kLine;
      return p;
    }
    // The separation counts from the brightest pixel, or from the middle of a flat top of
    // saturated pixels: centroids of spots closer than their windows pull towards each other.
    p.col = pc, p.row = pr;
    p.radius = settings_.spot_radius;
    p.saturated_top = mask_[Index(pc, pr)] & kMaskSaturated;
    if (p.saturated_top) {
      size_t count = 0;
      std::tie(p.col, p.row) = SaturatedCentre(pc, pr, count);
      if (count >= kMaxSaturatedSpotPixels) return p;  // an overexposed area, not a spot
      // The flat top widens the spot: integrate beyond it by the spot radius.
      p.radius +=
          static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count) / std::numbers::pi)));
    }
    p.verdict = Verdict::kSpot;
    p.pc = pc, p.pr = pr;
    p.peak = peak;
    return p;
  }

  // The spot of a peak kept apart from the stronger ones; nullopt when its centre falls on the
  // image's edge.
  std::optional<FilmSpot> MeasurePeak(const Candidate& candidate, const Peak& p) const {
    const int pc = p.pc, pr = p.pr;
    double col = p.col, row = p.row;
    SpotCentre centre = SpotCentre::kCentroid;
    double sigma = 0.0;
    if (!p.saturated_top) {
      std::tie(col, row) = Centroid(pc, pr);
      std::tie(col, row) =
          Centroid(static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row)));
      // A failed fit (a spot on the tail of a brighter one, say) keeps the centroid.
      if (settings_.fit_gaussian) {
        if (const auto fitted = Refine(col, row, p.peak)) {
          col = fitted->col;
          row = fitted->row;
          sigma = fitted->sigma;
          centre = SpotCentre::kGaussian;
        } else {
          std::tie(col, row) = CentroidAbovePlane(pc, pr);
        }
      }
    }
    // The edge of the image lies half a pixel beyond the middle of its outermost pixels: a centre
    // closer to it than half a pixel belongs to a spot that the edge cuts.
    if (!(col >= 0.0 && row >= 0.0 && col <= width_ - 1.0 && row <= height_ - 1.0)) {
      return std::nullopt;
    }

    FilmSpot spot;
    spot.col = col;
    spot.row = row;
    const FilmPoint film = PixelToFilm(calibration_, col, row);
    spot.x_cm = film.x_cm;
    spot.y_cm = film.y_cm;
    const int radius = p.radius;
    const int c0 = static_cast<int>(std::lround(col)), r0 = static_cast<int>(std::lround(row));
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dc = -radius; dc <= radius; ++dc) {
        const int c = c0 + dc, r = r0 + dr;
        if (!Signal(c, r) || std::hypot(c - col, r - row) > radius + 0.5) continue;
        spot.intensity += Excess(c, r);
        if (mask_[Index(c, r)] & kMaskSaturated) spot.saturated = true;
      }
    }
    spot.background = pixel_stats_.background.Interpolated(col, row);
    spot.snr = candidate.strength / SumSigma(candidate.col, candidate.row);
    spot.centre = centre;
    spot.peak = p.peak;
    spot.sigma = sigma;
    return spot;
  }

  // The candidates, strongest first: each looked at on every core, kept apart from the stronger
  // ones in order, and the kept ones measured on every core, so that the spots are the same on
  // any number of threads.
  void MeasureAll(const std::vector<Candidate>& candidates) {
    std::vector<Peak> peaks(candidates.size());
    RunParts(candidates.size(), threads_, [&](size_t i) { peaks[i] = LookAt(candidates[i]); });
    std::vector<size_t> kept;
    for (size_t i = 0; i < peaks.size(); ++i) {
      const Peak& p = peaks[i];
      if (p.verdict == Verdict::kSpike) ++result_.hot_pixels;
      if (p.verdict == Verdict::kLine) ++result_.line_defects;
      if (p.verdict != Verdict::kSpot || TooClose(p.col, p.row)) continue;
      Accept(p.col, p.row);
      kept.push_back(i);
    }
    std::vector<std::optional<FilmSpot>> spots(kept.size());
    RunParts(kept.size(), threads_, [&](size_t k) {
      if (Stopped()) return;
      spots[k] = MeasurePeak(candidates[kept[k]], peaks[kept[k]]);
    });
    for (const std::optional<FilmSpot>& spot : spots) {
      if (spot) {
        result_.spots.push_back(*spot);
      } else {
        ++result_.edge_spots;
      }
    }
  }

  const FilmImage& image_;
  const FilmCalibration& calibration_;
  const SpotSearchSettings& settings_;
  const int width_;
  const int height_;
  const int threads_;
  std::vector<std::uint8_t> mask_;
  float quantum_ = 0.0f;
  BackgroundAndNoise pixel_stats_;
  std::optional<RowInterpolation> background_rows_;
  TileGrid hot_levels_;
  TileGrid sum_noise_;
  TileGrid sum_levels_;
  std::unordered_map<std::int64_t, std::vector<std::pair<double, double>>> accepted_;
  SpotSearchResult result_;
  const SpotSearchStop& stop_;
  mutable std::mutex asking_;
  mutable std::atomic<bool> stopped_{false};
};

}  // namespace

Result<SpotSearchResult> FindSpots(const FilmImage& image, const FilmCalibration& calibration,
                                   const SpotSearchSettings& settings, const SpotSearchStop& stop) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) ||
      (!image.invalid.empty() && image.invalid.size() != image.pixels.size())) {
    return Error{ErrorKind::kDamaged, "the image is empty or its pixels do not match its size"};
  }
  if (const std::string error = FilmCalibrationError(calibration); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  if (const std::string error = SettingsError(settings); !error.empty())
    return Error{ErrorKind::kBadInput, error};
  bool usable = false;
  for (size_t i = 0; i < image.pixels.size() && !usable; ++i) usable = UsablePixel(image, i);
  if (!usable) {
    return Error{ErrorKind::kBadInput,
                 "none of the " + std::to_string(image.pixels.size()) +
                     " pixels of the image holds a measurement: they are all NaN or infinite"};
  }
  try {
    SpotSearch search(image, calibration, settings, stop);
    SpotSearchResult found = search.Run();
    if (search.Stopped()) return Error{ErrorKind::kStopped, kSpotSearchStopped};
    return found;
  } catch (const std::bad_alloc&) {
    return Error{ErrorKind::kOutOfMemory,
                 "there is not enough memory to search an image of this size"};
  }
}

}  // namespace backlaue
