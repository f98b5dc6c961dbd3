/*
 * Builds a Kohonen map from grid sizes, an input count and flat weights, and reads a map's input
 * count, unit count and weight rows directly from the network's layers and connection index.
 * MakeMap checks every size and count before it constructs anything, so a refused call builds
 * nothing, and it fills the new map through MapWeightRows. Layer 1 holds the inputs and layer 2
 * the units; the weights live in the block indexed [2][1], which is to layer 2 from layer 1.
 */
#include "NeuralNets/MapBuilder.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/Assert.h"
#include "common/TException.h"

namespace kohport {

namespace {

constexpr char kWhere[] = "MakeMap";
constexpr std::int64_t kMaxCount = INT32_MAX;

// Returns 0 when the network has too few layers or the layer slot is null.
int LayerSize(const TKohonenNetwork& map, int layer) {
  if (map.numLayers <= layer || !map.layers[static_cast<std::size_t>(layer)]) return 0;
  return map.layers[static_cast<std::size_t>(layer)]->numNeurons;
}

}  // namespace

std::unique_ptr<TKohonenNetwork> MakeMap(const std::vector<int>& sizes, int inputs,
                                         const std::vector<double>& weights) {
  if (sizes.empty()) Refuse("a map needs at least one grid dimension", kWhere);
  if (inputs < 1) Refuse("a map needs at least one input, not " + std::to_string(inputs), kWhere);
  std::int64_t units = 1;
  for (const int s : sizes) {
    if (s < 1) Refuse("grid size " + std::to_string(s) + " is not at least 1", kWhere);
    // Dividing before multiplying keeps the product from overflowing: for sizes {65536, 65536},
    // units is 65536 after the first size, and 65536 > INT32_MAX / 65536 = 32767, so the call is
    // refused.
    if (units > kMaxCount / s) Refuse("the grid has more units than a map can hold", kWhere);
    units *= s;
  }
  // The same division test bounds units * inputs, the size of the weight block.
  if (units > kMaxCount / inputs)
    Refuse("the map has more weights than a map can hold (" + std::to_string(units) + " units of " +
               std::to_string(inputs) + " inputs)",
           kWhere);
  // An empty weights vector skips this size check and the copy below.
  if (!weights.empty() && static_cast<std::int64_t>(weights.size()) != units * inputs)
    Refuse(std::to_string(weights.size()) + " weights do not fill " + std::to_string(units) +
               " units of " + std::to_string(inputs) + " inputs",
           kWhere);
  auto map =
      std::make_unique<TKohonenNetwork>(inputs, static_cast<int>(sizes.size()), sizes.data());
  if (!weights.empty()) {
    // Copies one unit at a time through the row pointers, so the rows need not be contiguous.
    double* const* rows = MapWeightRows(*map);
    const double* from = weights.data();
    for (std::int64_t u = 0; u < units; ++u, from += inputs)
      std::copy(from, from + inputs, rows[u]);
  }
  return map;
}

int MapInputs(const TKohonenNetwork& map) {
  return LayerSize(map, 1);
}

int MapUnits(const TKohonenNetwork& map) {
  return LayerSize(map, 2);
}

const double* const* MapWeightRows(const TKohonenNetwork& map) {
  // Shares the lookup with the non-const overload; the const pointers it returns allow no writes.
  return MapWeightRows(const_cast<TKohonenNetwork&>(map));
}

double* const* MapWeightRows(TKohonenNetwork& map) {
  if (MapUnits(map) == 0 || map.numLayers < 3) return nullptr;
  TBasicConnections* block = map.priv_conns_index[2][1].get();
  return block ? block->GetWeightRows() : nullptr;
}

TBasicConnections& NetworkBlock(const TBasicNetwork& net, int fromLayer, int toLayer) {
  KOH_ASSERT(fromLayer >= 0 && fromLayer < net.numLayers, "fromLayer>=0 && fromLayer<numLayers");
  KOH_ASSERT(toLayer >= 0 && toLayer < net.numLayers, "toLayer>=0 && toLayer<numLayers");
  // The index is [toLayer][fromLayer], the same order MapWeightRows uses with [2][1].
  return *net.priv_conns_index[static_cast<std::size_t>(toLayer)][fromLayer];
}

}  // namespace kohport
