/*
 * Turns a map's grid sizes and topology into geometry: names and parses shapes, refuses impossible
 * size and topology pairs, and answers distance, adjacency, neighbour and position queries on flat
 * unit indices. The GridGeometry constructor validates everything once and caches the unit count;
 * each query then checks its units and decodes coordinates from the index, the last axis varying
 * fastest. Rectangular queries measure each axis through AxisGap, and hexagonal ones go through
 * HexGaps, which counts half units along the rows. Neighbours filters a block of candidates
 * through AreNeighbours, so the two always agree.
 */
#include "NeuralNets/GridTopology.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "NeuralNets/TKohonenNetwork.h"
#include "common/Assert.h"
#include "common/StrCase.h"
#include "common/TException.h"

namespace kohport {

namespace {

// The location string that constructor refusals carry.
constexpr const char kGridGeometry[] = "GridGeometry";

}  // namespace

const char* GridShapeName(GridShape shape) noexcept {
  return shape == GridShape::Hexagonal ? "hexagonal" : "rectangular";
}

// strcasecmp ignores letter case, so "Hexagonal" also matches.
bool ParseGridShape(const char* name, GridShape& shape) noexcept {
  if (name == nullptr) return false;
  if (strcasecmp(name, "rectangular") == 0) {
    shape = GridShape::Rectangular;
    return true;
  }
  if (strcasecmp(name, "hexagonal") == 0) {
    shape = GridShape::Hexagonal;
    return true;
  }
  return false;
}

const char* TopologyName(Topology topology) noexcept {
  if (topology.shape == GridShape::Hexagonal)
    return topology.toroidal ? "hexagonal, toroidal" : "hexagonal";
  return topology.toroidal ? "rectangular, toroidal" : "rectangular";
}

void CheckTopology(const std::vector<int>& sizes, Topology topology, const char* location) {
  if (topology.shape != GridShape::Hexagonal) return;
  if (sizes.size() != 2) {
    Refuse("A hexagonal grid has 2 dimensions, not " + std::to_string(sizes.size()), location);
  }
  // With 5 rows, row 4 and row 0 are both even and unshifted yet meet across the seam, which
  // breaks the alternating shift that HexGaps relies on.
  if (topology.toroidal && sizes[0] % 2 != 0) {
    Refuse(
        "A toroidal hexagonal grid needs an even number of rows, not " + std::to_string(sizes[0]),
        location);
  }
}

GridGeometry::GridGeometry(std::vector<int> sizes_, Topology topology_)
    : sizes(std::move(sizes_)), topology(topology_) {
  if (sizes.empty()) Refuse("A grid needs at least one dimension", kGridGeometry);
  // The product is kept in long long and checked after every factor: each factor and the running
  // product stay at most INT_MAX, so the next multiplication cannot overflow 64 bits. Sizes
  // {65536, 65536} give 2^32 and are refused.
  long long product = 1;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (sizes[k] < 1) {
      Refuse("Grid size " + std::to_string(sizes[k]) + " of dimension " + std::to_string(k) +
                 " is below 1",
             kGridGeometry);
    }
    product *= sizes[k];
    if (product > INT_MAX) Refuse("The grid has more units than a map can hold", kGridGeometry);
  }
  CheckTopology(sizes, topology, kGridGeometry);
  units = static_cast<int>(product);
}

void GridGeometry::CheckUnit(int u) const {
  KOH_ASSERT(u >= 0 && u < units, "unit on the grid");
}

// Example: on a toroidal axis of size 10, coordinates 1 and 9 give gap 8 and around 2, so the
// result is 2; on a planar grid it stays 8.
int GridGeometry::AxisGap(int k, int cu, int cv) const {
  const int gap = cu > cv ? cu - cv : cv - cu;
  if (!topology.toroidal) return gap;
  const int around = sizes[static_cast<std::size_t>(k)] - gap;
  return gap < around ? gap : around;
}

// Example with 4 columns: unit 5 (row 1, column 1) gives hu = 3, and unit 2 (row 0, column 2)
// gives hv = 4, so halfUnits = 1 and rows = 1, which makes them neighbours.
void GridGeometry::HexGaps(int u, int v, int& halfUnits, int& rows) const {
  const int columns = sizes[1];
  const int xu = u / columns;
  const int xv = v / columns;
  // Positions along the row in half units: the odd rows start half a unit on.
  const int hu = 2 * (u % columns) + (xu & 1);
  const int hv = 2 * (v % columns) + (xv & 1);
  halfUnits = hu > hv ? hu - hv : hv - hu;
  rows = xu > xv ? xu - xv : xv - xu;
  if (topology.toroidal) {
    // An even row count keeps the shifts alternating across the seam, so
    // each axis wraps on its own: by 2 * columns half units, by `rows` rows.
    halfUnits = std::min(halfUnits, 2 * columns - halfUnits);
    rows = std::min(rows, sizes[0] - rows);
  }
}

double GridGeometry::Distance(int u, int v) const {
  CheckUnit(u);
  CheckUnit(v);
  if (topology.shape == GridShape::Hexagonal) {
    int halfUnits = 0;
    int rows = 0;
    HexGaps(u, v, halfUnits, rows);
    // (halfUnits / 2)^2 + (rows * sqrt(3) / 2)^2, the sum before the halving.
    const double h = halfUnits;
    const double r = rows;
    // Example: halfUnits 1 and rows 1 give sqrt(1 + 3) / 2 = 1, the neighbour distance.
    return std::sqrt(h * h + 3.0 * r * r) / 2.0;
  }
  double sum = 0.0;
  // u % size yields the coordinate on axis k, and u /= size drops it, so axes are read from the
  // last one back to the first.
  for (int k = static_cast<int>(sizes.size()) - 1; k >= 0; --k) {
    const int size = sizes[static_cast<std::size_t>(k)];
    const double gap = AxisGap(k, u % size, v % size);
    sum += gap * gap;
    u /= size;
    v /= size;
  }
  return std::sqrt(sum);
}

int GridGeometry::ChessboardDistance(int u, int v) const {
  CheckUnit(u);
  CheckUnit(v);
  KOH_ASSERT(topology.shape == GridShape::Rectangular, "a rectangular grid");
  int largest = 0;
  for (int k = static_cast<int>(sizes.size()) - 1; k >= 0; --k) {
    const int size = sizes[static_cast<std::size_t>(k)];
    largest = std::max(largest, AxisGap(k, u % size, v % size));
    u /= size;
    v /= size;
  }
  return largest;
}

bool GridGeometry::AreNeighbours(int u, int v, Adjacency adjacency) const {
  CheckUnit(u);
  CheckUnit(v);
  if (u == v) return false;
  if (topology.shape == GridShape::Hexagonal) {
    int halfUnits = 0;
    int rows = 0;
    HexGaps(u, v, halfUnits, rows);
    // At distance 1: two half units along the row, or one across a row.
    return (rows == 0 && halfUnits == 2) || (rows == 1 && halfUnits == 1);
  }
  int differing = 0;  // axes whose coordinates differ (by 1)
  for (int k = static_cast<int>(sizes.size()) - 1; k >= 0; --k) {
    const int size = sizes[static_cast<std::size_t>(k)];
    const int gap = AxisGap(k, u % size, v % size);
    // A gap above 1 on any axis rules out both the All and the Edges rule.
    if (gap > 1) return false;
    differing += gap;
    u /= size;
    v /= size;
  }
  // Two distinct units can still agree on every axis after wrapping only if
  // an axis had size 1, where there is nothing to wrap: so differing >= 1.
  return adjacency == Adjacency::All || differing == 1;
}

std::vector<int> GridGeometry::Neighbours(int u, Adjacency adjacency) const {
  CheckUnit(u);
  // Every neighbour differs from u by at most 1 along each axis (on a
  // hexagonal grid: at most one row and one unit along the row): the
  // candidates are the block of coordinates around u's, wrapped or clipped.
  const int dims = static_cast<int>(sizes.size());
  // around[k] holds the candidate coordinates on axis k. The duplicate check matters on small
  // toroidal axes: with size 2 and c = 0, the steps -1 and +1 both wrap to 1.
  std::vector<std::vector<int>> around(static_cast<std::size_t>(dims));
  int rest = u;
  for (int k = dims - 1; k >= 0; --k) {
    const int size = sizes[static_cast<std::size_t>(k)];
    const int c = rest % size;
    rest /= size;
    std::vector<int>& axis = around[static_cast<std::size_t>(k)];
    for (int step = -1; step <= 1; ++step) {
      int n = c + step;
      if (topology.toroidal) n = (n + size) % size;
      if (n < 0 || n >= size) continue;
      if (std::find(axis.begin(), axis.end(), n) == axis.end()) axis.push_back(n);
    }
  }
  std::vector<int> found;
  // pick works as an odometer over around, with the last axis advancing fastest; the loop ends
  // once the first axis rolls over. u itself is among the candidates and is dropped by
  // AreNeighbours.
  std::vector<std::size_t> pick(static_cast<std::size_t>(dims), 0);
  for (;;) {
    int v = 0;
    for (int k = 0; k < dims; ++k)
      v = v * sizes[static_cast<std::size_t>(k)] +
          around[static_cast<std::size_t>(k)][pick[static_cast<std::size_t>(k)]];
    if (AreNeighbours(u, v, adjacency)) found.push_back(v);
    int k = dims - 1;
    while (k >= 0 &&
           ++pick[static_cast<std::size_t>(k)] == around[static_cast<std::size_t>(k)].size()) {
      pick[static_cast<std::size_t>(k)] = 0;
      --k;
    }
    if (k < 0) break;
  }
  // Wrapped coordinates come out of order (for example {9, 0, 1}), so the list is sorted to give
  // ascending indices.
  std::sort(found.begin(), found.end());
  return found;
}

void GridGeometry::Position(int u, double& x, double& y) const {
  CheckUnit(u);
  KOH_ASSERT(sizes.size() == 2, "a 2-D grid");
  const int row = u / sizes[1];
  const int along = u % sizes[1];
  if (topology.shape == GridShape::Hexagonal) {
    x = along + ((row & 1) != 0 ? 0.5 : 0.0);
    // Rows are sqrt(3)/2 apart, so a unit and its two neighbours in the next row, half a unit to
    // each side, are at distance 1.
    y = row * (std::sqrt(3.0) / 2.0);
  } else {
    x = along;
    y = row;
  }
}

GridGeometry GridOf(const TKohonenNetwork& map, const char* location) {
  // The map's own shape and grid checks run before its first n_dimensions sizes are read.
  map.CheckShape(location);
  map.CheckGrid(location);
  const auto first = map.dimensions.begin();
  return GridGeometry(std::vector<int>(first, first + map.n_dimensions), map.GetTopology());
}

}  // namespace kohport
