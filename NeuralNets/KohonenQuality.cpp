#include "NeuralNets/KohonenQuality.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "NeuralNets/BestMatchKernels.h"
#include "common/Assert.h"
#include "common/TException.h"

namespace kohport {

namespace {

constexpr int kLanes = 8;

[[noreturn]] void RefuseMatch(const std::string& message) {
  throw TException(message.c_str(), "Bad Parameter", "TKohonenNetwork::BestMatch", nullptr);
}

double* const* WeightRows(const TKohonenNetwork& map) {
  return map.priv_conns_index[2][1]->GetWeightRows();
}

// The map's weights repacked as [block of 8 units][input][lane], so that the
// distances of 8 units are summed side by side, each lane on its own and in
// input order (the compiler may put lanes in vector registers; a lane's sum
// is the same whatever it does, as contraction is off). Lanes past the last
// unit hold zeros and are never considered.
struct PackedUnits {
  int units = 0;
  int n = 0;
  std::vector<double> weights;

  PackedUnits(double* const* rows, int units_, int n_) : units(units_), n(n_) {
    const int blocks = (units + kLanes - 1) / kLanes;
    weights.assign(static_cast<std::size_t>(blocks) * n * kLanes, 0.0);
    for (int u = 0; u < units; ++u) {
      double* block = weights.data() + static_cast<std::size_t>(u / kLanes) * n * kLanes;
      for (int j = 0; j < n; ++j)
        block[static_cast<std::size_t>(j) * kLanes + u % kLanes] = rows[u][j];
    }
  }
};

// The running best and second-best unit of one row, fed units in index
// order. A unit replaces the best when its distance is strictly smaller (or,
// while there is none, when it is a number), so the best is BestMatch's
// winner; the unit it displaces, or one strictly nearer than the current
// second, becomes the second: the nearest other unit, ties to the lower index.
struct BestTwo {
  double bestDistance = 0.0;
  double secondDistance = 0.0;
  int best = -1;
  int second = -1;

  void Consider(double d, int unit) {
    if (std::isnan(d)) return;
    if (best < 0) {
      best = unit;
      bestDistance = d;
    } else if (d < bestDistance) {
      second = best;
      secondDistance = bestDistance;
      best = unit;
      bestDistance = d;
    } else if (second < 0 || d < secondDistance) {
      second = unit;
      secondDistance = d;
    }
  }
};

// Rows matched together against one block of units: each weight loaded
// once serves every row of the tile.
constexpr int kTileRows = 4;

// Adds the units of packed block `b` to the running best two of `count`
// rows (count <= kTileRows), each row's units considered in index order.
// Eight lanes as two vectors of four; the compiler maps them to whatever
// vector registers the target has (two of AVX2, four of SSE2), lane by lane,
// so every lane's sum is the same whatever the target.
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));

template <int R>
inline void MatchTile(const PackedUnits& packed, int b, const double* const* in, BestTwo* found) {
  const int n = packed.n;
  const double* block = packed.weights.data() + static_cast<std::size_t>(b) * n * kLanes;
  Lanes4 lo[R], hi[R];
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = Lanes4{0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < n; ++j) {
    Lanes4 wlo, whi;
    std::memcpy(&wlo, block + static_cast<std::size_t>(j) * kLanes, sizeof wlo);
    std::memcpy(&whi, block + static_cast<std::size_t>(j) * kLanes + 4, sizeof whi);
    for (int r = 0; r < R; ++r) {
      const double x = in[r][j];
      const Lanes4 xv = {x, x, x, x};
      const Lanes4 elo = xv - wlo;
      const Lanes4 ehi = xv - whi;
      lo[r] = lo[r] + elo * elo;
      hi[r] = hi[r] + ehi * ehi;
    }
  }
  const int base = b * kLanes;
  const int lanes = packed.units - base < kLanes ? packed.units - base : kLanes;
  for (int r = 0; r < R; ++r) {
    double acc[kLanes];
    std::memcpy(acc, &lo[r], sizeof lo[r]);
    std::memcpy(acc + 4, &hi[r], sizeof hi[r]);
    // Once a row has its two, only a unit strictly nearer than the second
    // changes anything (a NaN never is); most blocks hold none.
    if (found[r].second >= 0) {
      const double limit = found[r].secondDistance;
      bool nearer = false;
      for (int l = 0; l < kLanes; ++l) nearer |= acc[l] < limit;
      if (!nearer) continue;
    }
    for (int l = 0; l < lanes; ++l) found[r].Consider(acc[l], base + l);
  }
}

// The best two units of every row. Units are taken in runs of blocks small
// enough to stay in the processor's cache while every row passes over them;
// each row keeps its running best two across the runs, in unit order.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void MatchAll(const PackedUnits& packed, const double* inputs, int rows, int stride,
              BestTwo* found) {
  const int blocks = (packed.units + kLanes - 1) / kLanes;
  const std::size_t blockBytes = static_cast<std::size_t>(packed.n) * kLanes * sizeof(double);
  const int run =
      blockBytes == 0
          ? blocks
          : static_cast<int>(std::max<std::size_t>(1, (std::size_t{48} << 10) / blockBytes));
  for (int first = 0; first < blocks; first += run) {
    const int last = std::min(blocks, first + run);
    int r = 0;
    for (; r + kTileRows <= rows; r += kTileRows) {
      const double* in[kTileRows];
      for (int k = 0; k < kTileRows; ++k)
        in[k] = inputs + static_cast<std::ptrdiff_t>(r + k) * stride;
      for (int b = first; b < last; ++b) MatchTile<kTileRows>(packed, b, in, found + r);
    }
    for (; r < rows; ++r) {
      const double* in[1] = {inputs + static_cast<std::ptrdiff_t>(r) * stride};
      for (int b = first; b < last; ++b) MatchTile<1>(packed, b, in, found + r);
    }
  }
}

// Best and second of every row into the two arrays, refusing as
// BestMatchBatch does before anything is written.
void MatchRows(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
               std::vector<int>& best, std::vector<int>& second) {
  const int units = map.layers[2]->numNeurons;
  if (units == 0) RefuseMatch("The map has no units to match the input against");
  double* const* weightRows = WeightRows(map);
  if (weightRows == nullptr) RefuseMatch("The map has no weights from its inputs to its units");
  const int n = map.layers[1]->numNeurons;
  best.resize(static_cast<std::size_t>(rows));
  second.resize(static_cast<std::size_t>(rows));
  // Through the best match's filter where it runs (every input a number
  // there, so every row has a winner); otherwise every unit's distance.
  detail::MatchOptions options;
  options.columns = detail::MatchColumns(map);
  if (detail::BestTwoRows(detail::FastestMatchKernel(), weightRows, units, n, inputs, rows, stride,
                          best.data(), second.data(), options))
    return;
  const PackedUnits packed(weightRows, units, n);
  std::vector<BestTwo> found(static_cast<std::size_t>(rows));
  MatchAll(packed, inputs, rows, stride, found.data());
  for (int r = 0; r < rows; ++r) {
    const BestTwo& f = found[static_cast<std::size_t>(r)];
    if (f.best < 0)
      RefuseMatch("No map unit is at a measurable distance from input row " + std::to_string(r));
    best[static_cast<std::size_t>(r)] = f.best;
    second[static_cast<std::size_t>(r)] = f.second;
  }
}

// The exact squared distance of BestMatch, for a map whose shape is checked.
double Distance(const TKohonenNetwork& map, int unit, const double* input) {
  const double* w = WeightRows(map)[unit];
  const int n = map.layers[1]->numNeurons;
  double d = 0.0;
  for (int j = 0; j < n; ++j) {
    const double e = input[j] - w[j];
    d = d + e * e;
  }
  return d;
}

void CheckRows(int rows, int stride, int n, const void* inputs) {
  KOH_ASSERT(rows >= 0, "rows>=0");
  KOH_ASSERT(rows == 0 || inputs != nullptr, "inputs != NULL");
  KOH_ASSERT(rows <= 1 || stride >= n, "stride>=number of inputs");
}

}  // namespace

const char* AdjacencyName(Adjacency adjacency) noexcept {
  return adjacency == Adjacency::Edges ? "edges" : "all";
}

std::optional<Adjacency> ParseAdjacency(std::string_view name) noexcept {
  for (const Adjacency adjacency : {Adjacency::All, Adjacency::Edges})
    if (name == AdjacencyName(adjacency)) return adjacency;
  return std::nullopt;
}

double SquaredDistance(const TKohonenNetwork& map, int unit, const double* input) {
  map.CheckShape("SquaredDistance");
  KOH_ASSERT(unit >= 0 && unit < map.layers[2]->numNeurons, "unit inside the map");
  KOH_ASSERT(WeightRows(map) != nullptr, "map has weights");
  return Distance(map, unit, input);
}

void BestTwoMatchBatch(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       int* best, int* second) {
  map.CheckShape("BestTwoMatchBatch");
  CheckRows(rows, stride, map.layers[1]->numNeurons, inputs);
  if (rows == 0) return;
  KOH_ASSERT(best != nullptr && second != nullptr, "best != NULL && second != NULL");
  std::vector<int> b;
  std::vector<int> s;
  MatchRows(map, inputs, rows, stride, b, s);
  for (int r = 0; r < rows; ++r) {
    best[r] = b[static_cast<std::size_t>(r)];
    second[r] = s[static_cast<std::size_t>(r)];
  }
}

bool AreGridNeighbours(const TKohonenNetwork& map, int u, int v, Adjacency adjacency) {
  const GridGeometry grid = GridOf(map, "AreGridNeighbours");
  KOH_ASSERT(u >= 0 && v >= 0 && u < map.layers[2]->numNeurons && v < map.layers[2]->numNeurons,
             "units inside the map");
  return grid.AreNeighbours(u, v, adjacency);
}

void QualityTotals::Merge(const QualityTotals& block) {
  if (hits.empty()) hits.assign(block.hits.size(), 0);
  KOH_ASSERT(block.hits.empty() || block.hits.size() == hits.size(), "hits of the same map");
  rows += block.rows;
  sum_distance += block.sum_distance;
  sum_squared += block.sum_squared;
  topographic_errors += block.topographic_errors;
  for (std::size_t u = 0; u < block.hits.size(); ++u) hits[u] += block.hits[u];
}

double QualityTotals::QuantizationError() const {
  return rows == 0 ? 0.0 : sum_distance / static_cast<double>(rows);
}

double QualityTotals::MeanSquaredDistance() const {
  return rows == 0 ? 0.0 : sum_squared / static_cast<double>(rows);
}

double QualityTotals::TopographicError() const {
  return rows == 0 ? 0.0 : static_cast<double>(topographic_errors) / static_cast<double>(rows);
}

void AccumulateQuality(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       Adjacency adjacency, QualityTotals& totals) {
  AccumulateQuality(map, inputs, rows, stride, adjacency, totals, nullptr);
}

void AccumulateQuality(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       Adjacency adjacency, QualityTotals& totals, int* winners) {
  map.CheckShape("AccumulateQuality");
  map.CheckGrid("AccumulateQuality");
  const int units = map.layers[2]->numNeurons;
  CheckRows(rows, stride, map.layers[1]->numNeurons, inputs);
  KOH_ASSERT(rows <= kQualityBlockRows, "rows <= kQualityBlockRows");
  // The block's own totals, summed from zero in row order, then merged: so
  // accumulating blocks one after the other into one total gives exactly what
  // merging per-block totals in block order gives.
  QualityTotals block;
  block.hits.assign(static_cast<std::size_t>(units), 0);
  if (rows > 0) {
    std::vector<int> best;
    std::vector<int> second;
    MatchRows(map, inputs, rows, stride, best, second);
    // Built once the match has found units (a map of no units has a grid
    // of a size 0, which no geometry has).
    const GridGeometry grid = GridOf(map, "AccumulateQuality");
    for (int r = 0; r < rows; ++r) {
      const int b = best[static_cast<std::size_t>(r)];
      const int s = second[static_cast<std::size_t>(r)];
      const double squared = Distance(map, b, inputs + static_cast<std::ptrdiff_t>(r) * stride);
      block.sum_squared += squared;
      block.sum_distance += std::sqrt(squared);
      ++block.hits[static_cast<std::size_t>(b)];
      if (s >= 0 && !grid.AreNeighbours(b, s, adjacency)) ++block.topographic_errors;
      if (winners != nullptr) winners[r] = b;
    }
    block.rows = rows;
  }
  KOH_ASSERT(totals.hits.empty() || totals.hits.size() == block.hits.size(),
             "hits of the same map");
  totals.Merge(block);
}

}  // namespace kohport
