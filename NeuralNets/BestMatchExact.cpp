#include "NeuralNets/BestMatchExact.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "NeuralNets/BestMatchExactTile.h"

namespace kohport::detail {

namespace {

constexpr int kBlockLanes = 8;
constexpr int kMaxWidth = 8;

// One unit's squared distance, as the definition reads.
inline double Distance(const double* w, const double* input, int n) {
  double d = 0.0;
  for (int j = 0; j < n; ++j) {
    const double e = input[j] - w[j];
    d = d + e * e;
  }
  return d;
}

// The tile one lane at a time, for processors without vector instructions
// that this build knows.
template <int R>
void TilePortable(const double* block, int n, const double* const* in, double* best, int* winner,
                  int base, int lanes) {
  double acc[R][kBlockLanes] = {};
  for (int j = 0; j < n; ++j) {
    const double* w = block + static_cast<std::size_t>(j) * kBlockLanes;
    for (int r = 0; r < R; ++r) {
      const double x = in[r][j];
      for (int l = 0; l < kBlockLanes; ++l) {
        const double e = x - w[l];
        acc[r][l] = acc[r][l] + e * e;
      }
    }
  }
  for (int r = 0; r < R; ++r) ConsiderLanes(acc[r], lanes, base, best[r], winner[r]);
}

}  // namespace

int ScalarOne(const double* const* rows, int first, int units, int n, const double* input,
              double& best, int winner) {
  int i = first;
  for (; i + 4 <= units; i += 4) {
    const double* w0 = rows[i];
    const double* w1 = rows[i + 1];
    const double* w2 = rows[i + 2];
    const double* w3 = rows[i + 3];
    double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
    for (int j = 0; j < n; ++j) {
      const double x = input[j];
      const double e0 = x - w0[j];
      const double e1 = x - w1[j];
      const double e2 = x - w2[j];
      const double e3 = x - w3[j];
      d0 = d0 + e0 * e0;
      d1 = d1 + e1 * e1;
      d2 = d2 + e2 * e2;
      d3 = d3 + e3 * e3;
    }
    Consider(d0, i, best, winner);
    Consider(d1, i + 1, best, winner);
    Consider(d2, i + 2, best, winner);
    Consider(d3, i + 3, best, winner);
  }
  for (; i < units; ++i) Consider(Distance(rows[i], input, n), i, best, winner);
  return winner;
}

ExactTiles ExactTilesFor(MatchKernel kernel) {
  if (kernel == MatchKernel::kAvx512) return ExactTilesAvx512();
  if (kernel == MatchKernel::kAvx2) return ExactTilesAvx2();
#if defined(KOHPORT_HAS_LANES8)
  if (kernel == MatchKernel::kSse2) return {2, ExactTile<2>, ExactTile<1>};
#endif
  return {2, TilePortable<2>, TilePortable<1>};
}

// The weights repacked as [block of 8 units][input][lane], so that one
// vector load brings the same input's weight for 8 units; rows matched
// against a cache-sized run of blocks at a time, each row keeping its own
// running winner across the runs in unit order.
void ExactRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
               const double* inputs, int rows, int stride, int* winners) {
  const int blocks = (units + kBlockLanes - 1) / kBlockLanes;
  const std::size_t blockSize = static_cast<std::size_t>(n) * kBlockLanes;
  std::vector<double> packed(static_cast<std::size_t>(blocks) * blockSize, 0.0);
  for (int u = 0; u < units && n > 0; ++u) {
    double* lane =
        packed.data() + static_cast<std::size_t>(u / kBlockLanes) * blockSize + u % kBlockLanes;
    const double* w = weightRows[u];
    for (int j = 0; j < n; ++j) lane[static_cast<std::size_t>(j) * kBlockLanes] = w[j];
  }

  std::vector<double> best(static_cast<std::size_t>(rows), 0.0);
  std::fill(winners, winners + rows, -1);
  const ExactTiles tiles = ExactTilesFor(kernel);
  // A run of blocks of about 256 KiB stays in the second-level cache while
  // every row is matched against it.
  const int run = std::max(1, 4096 / std::max(n, 1));
  const double* in[kMaxWidth];
  for (int b0 = 0; b0 < blocks; b0 += run) {
    const int b1 = std::min(blocks, b0 + run);
    for (int r = 0; r < rows;) {
      const bool wide = rows - r >= tiles.width;
      const int count = wide ? tiles.width : 1;
      const TileFn tile = wide ? tiles.wide : tiles.single;
      for (int k = 0; k < count; ++k) in[k] = inputs + static_cast<std::ptrdiff_t>(r + k) * stride;
      for (int b = b0; b < b1; ++b) {
        const int base = b * kBlockLanes;
        tile(packed.data() + static_cast<std::size_t>(b) * blockSize, n, in, &best[r], winners + r,
             base, std::min(kBlockLanes, units - base));
      }
      r += count;
    }
  }
}

}  // namespace kohport::detail
