/*
 * Holds the flat, unit-major weight array that maps are exchanged in, and converts it to and from
 * a TKohonenNetwork. Units and Coordinates turn grid sizes into a unit count and a unit index into
 * coordinates, last dimension fastest. CheckDeclaredShape bounds declared sizes and input counts
 * before anything is allocated, and ToNetwork runs it before building a network.
 */
#include "MapFiles/MapArray.h"

#include <cstring>
#include <string>

#include "NeuralNets/MapBuilder.h"
#include "common/TException.h"

namespace kohport {

std::int64_t MapArray::Units() const {
  // Empty sizes give 1 unit.
  std::int64_t units = 1;
  for (int s : sizes) units *= s;
  return units;
}

std::vector<int> MapArray::Coordinates(std::int64_t u) const {
  std::vector<int> coords(sizes.size(), 0);
  // For u = 4 on sizes {2, 3}: coords[1] = 4 % 3 = 1, u becomes 1, then coords[0] = 1 % 2 = 1.
  for (std::size_t k = sizes.size(); k-- > 0;) {
    coords[k] = static_cast<int>(u % sizes[k]);
    u /= sizes[k];
  }
  return coords;
}

void CheckDeclaredShape(const std::vector<std::int64_t>& sizes, std::int64_t inputs,
                        std::int64_t fileBytes, std::int64_t bytesPerWeight) {
  if (inputs < 1)
    throw FormatError("a map needs at least one input, not " + std::to_string(inputs));
  if (inputs > kMaxCount) throw FormatError(std::to_string(inputs) + " inputs are too many");
  std::int64_t units = 1;
  for (std::int64_t s : sizes) {
    if (s < 1) throw FormatError("grid size " + std::to_string(s) + " is not at least 1");
    // Each product is checked by division before it is formed, so units never exceeds kMaxCount
    // and neither does units * inputs below.
    if (s > kMaxCount || units > kMaxCount / s)
      throw FormatError("the grid has more units than a map can hold");
    units *= s;
  }
  if (units > kMaxCount / inputs)
    throw FormatError("the map has more weights than a map can hold (" + std::to_string(units) +
                      " units of " + std::to_string(inputs) + " inputs)");
  // Callers with no file size pass INT64_MAX, leaving only the limits above.
  if (units * inputs > fileBytes / bytesPerWeight)
    throw FormatError("the map declares " + std::to_string(units) + " units of " +
                      std::to_string(inputs) + " inputs, more weights than a file of " +
                      std::to_string(fileBytes) + " bytes holds");
}

MapArray FromNetwork(const TKohonenNetwork& map) {
  if (map.numLayers != 3 || !map.layers[1] || !map.layers[2])
    throw FormatError("the network is not a complete Kohonen map");
  MapArray out;
  out.inputs = MapInputs(map);
  const int units = MapUnits(map);
  if (out.inputs < 1 || units < 1) throw FormatError("the map has no units or no inputs");
  const double* const* rows = MapWeightRows(map);
  if (!rows) throw FormatError("the map has no weights from its inputs to its units");
  out.sizes = map.dimensions;
  out.topology = map.GetTopology();
  // The network's dimensions must multiply to its unit count, or the flat array would not fit the
  // grid.
  if (out.sizes.empty() || out.Units() != units)
    throw FormatError("the map's grid sizes do not multiply to its " + std::to_string(units) +
                      " units");
  out.weights.resize(static_cast<std::size_t>(units) * static_cast<std::size_t>(out.inputs));
  // Unit u's weight row lands at u * inputs in the flat array.
  for (int u = 0; u < units; ++u)
    std::memcpy(&out.weights[static_cast<std::size_t>(u) * out.inputs], rows[u],
                sizeof(double) * static_cast<std::size_t>(out.inputs));
  return out;
}

std::unique_ptr<TKohonenNetwork> ToNetwork(const MapArray& array) {
  std::vector<std::int64_t> sizes(array.sizes.begin(), array.sizes.end());
  CheckDeclaredShape(sizes, array.inputs, INT64_MAX, 1);
  // CheckDeclaredShape treats empty sizes as one unit, so an empty grid is rejected here.
  if (array.sizes.empty()) throw FormatError("the map has no grid dimensions");
  const std::int64_t units = array.Units();
  if (static_cast<std::int64_t>(array.weights.size()) != units * array.inputs)
    throw FormatError("the map's weights do not fill its grid");
  std::unique_ptr<TKohonenNetwork> map = MakeMap(array.sizes, array.inputs, array.weights);
  try {
    map->SetTopology(array.topology);
  } catch (const TException& e) {
    throw FormatError(e.Message());
  }
  return map;
}

}  // namespace kohport
