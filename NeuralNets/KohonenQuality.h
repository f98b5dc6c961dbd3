// KohonenQuality: how well a trained map fits rows of data: each row's
// distance to its best-matching unit, the second-best unit, grid
// neighbourhood, and totals over rows (quantisation error, mean squared
// distance, topographic error, hits per unit) that can be gathered in blocks
// on several threads and merged in block order with bit-identical results.
//
// Every operation only reads the map, so several threads may run them on
// one map at once. Distances are the exact squared Euclidean distances that
// TKohonenNetwork::BestMatch compares: a sum started at 0.0 over the inputs
// in order, every difference, square and addition rounded on its own.
#ifndef KOHPORT_NEURALNETS_KOHONENQUALITY_H
#define KOHPORT_NEURALNETS_KOHONENQUALITY_H

#include <optional>
#include <string_view>
#include <vector>

#include "NeuralNets/GridTopology.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kohport {

// "all" or "edges", and back (nothing for another name).
const char* AdjacencyName(Adjacency adjacency) noexcept;
std::optional<Adjacency> ParseAdjacency(std::string_view name) noexcept;

// The exact squared Euclidean distance between `input` (n values) and unit
// `unit`'s weights, summed in input order exactly as BestMatch sums it
// (bit-identical to BestMatch's distance). Requires 0 <= unit < units and a
// weight block (assertions).
//
// Every operation below first refuses a map that has lost its shape, as the
// map's own operations do (TKohonenNetwork::CheckShape: TException "Bad
// Network Type", the operation's name as location).
double SquaredDistance(const TKohonenNetwork& map, int unit, const double* input);

// For each of `rows` rows (row r at inputs + r*stride): best[r] = the unit
// BestMatch chooses; second[r] = the unit with the smallest distance other
// than best[r] (ties to the lower index; NaN distances never win; -1 when the
// map has a single unit, or when every other unit's distance is NaN). Same
// refusals as BestMatchBatch (TException "Bad Parameter", location
// "TKohonenNetwork::BestMatch"), thrown before any result is written.
void BestTwoMatchBatch(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       int* best, int* second);

// Whether units u and v are grid neighbours under `adjacency` on the map's
// grid and topology (GridGeometry::AreNeighbours; a unit is not its own
// neighbour). Throws what GridOf throws: TException ("Bad Parameter") for a
// map without a grid that covers its units (TKohonenNetwork::CheckGrid) or
// whose sizes do not fit its topology; requires both units inside the map
// (assertion).
bool AreGridNeighbours(const TKohonenNetwork& map, int u, int v, Adjacency adjacency);

// Rows per block for quality measures. Callers that split rows across threads
// cut them into blocks of exactly this many rows (the last may be shorter),
// accumulate each block into its own QualityTotals and Merge them in block
// order, so the totals are bit-identical for any number of threads.
constexpr int kQualityBlockRows = 4096;

// Quality totals over rows, mergeable in block order.
struct QualityTotals {
  long long rows = 0;
  double sum_distance = 0.0;         // sum of sqrt(exact squared distance to the winner)
  double sum_squared = 0.0;          // sum of exact squared distances to the winner
  long long topographic_errors = 0;  // rows whose best and second-best units are not neighbours
  std::vector<long long> hits;       // per unit, in unit-index order (sized to the unit count)
  // Adds `block`'s counts and sums to these (an empty `hits` takes the
  // block's size; otherwise the sizes must agree, assertion).
  void Merge(const QualityTotals& block);
  double QuantizationError()
      const;  // sum_distance / rows (mean Euclidean distance); 0 without rows
  double MeanSquaredDistance() const;  // sum_squared / rows; 0 without rows
  double TopographicError() const;     // topographic_errors / rows; 0 without rows
};

// Adds `rows` rows (at inputs + r*stride) to `totals` in row order: one block
// of at most kQualityBlockRows rows. A row whose map has a single unit (no
// second-best unit) counts no topographic error; best and second-best are
// neighbours as AreGridNeighbours says. `totals.hits` is sized to
// the unit count when empty. Throws as BestMatchBatch does, before `totals`
// changes, and refuses a map without a usable grid as AreGridNeighbours does.
void AccumulateQuality(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       Adjacency adjacency, QualityTotals& totals);
// The same, and each row's winner into winners[r] (for callers that also
// label or list the rows).
void AccumulateQuality(const TKohonenNetwork& map, const double* inputs, int rows, int stride,
                       Adjacency adjacency, QualityTotals& totals, int* winners);

}  // namespace kohport

#endif
