// Storage of the spot map and the spot code.
#include "simulation/work_arrays.h"

#include "core/pattern_window.h"
#include "crystal/index_code.h"

namespace backlaue {

SpotMap::SpotMap() {
  for (size_t b = 0; b < blocks_.size(); ++b) {
    blocks_[b].assign(static_cast<size_t>(kBlockRows[b]) * kWindowWidth, 0);
  }
}

// Expects a y already inside the window, as Get and Set check first. The limits must agree with
// kBlockFirstRow, since the row offset is taken from there.
int SpotMap::BlockOf(int y) {
  if (y < 141) return 0;
  if (y > 220) return 2;
  return 1;
}

int32_t SpotMap::Get(int x, int y) const {
  if (x < kWindowLeft || x > kWindowRight || y < kWindowTop || y > kWindowBottom) return 0;
  const int b = BlockOf(y);
  // Row by row within the block: (451, 142) lies in block 1, whose first row is 141, so its
  // element is 1 * 181 + 1 = 182.
  return blocks_[b][static_cast<size_t>(y - kBlockFirstRow[b]) * kWindowWidth +
                    static_cast<size_t>(x - kWindowLeft)];
}

void SpotMap::Set(int x, int y, int32_t code) {
  if (x < kWindowLeft || x > kWindowRight || y < kWindowTop || y > kWindowBottom) return;
  const int b = BlockOf(y);
  blocks_[b][static_cast<size_t>(y - kBlockFirstRow[b]) * kWindowWidth +
             static_cast<size_t>(x - kWindowLeft)] = code;
}

void SpotMap::Clear() {
  for (auto& block : blocks_) block.assign(block.size(), 0);
}

int64_t SpotCode(int32_t n, int h, int k, int l) {
  const int64_t s = n > 0 ? 1 : -1;
  const int64_t packed = PackIndices(h, k, l);
  // Widened before the product, so number 2148 gives 2148000000 here, beyond 32 signed bits,
  // instead of overflowing.
  return int64_t{n} * kIndexCodeLead + s * packed;
}

}  // namespace backlaue
