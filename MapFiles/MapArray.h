// MapArray: a trained map as a plain value, the form every exchange format
// (and every picture of kohmap) works on: the grid sizes, the number of inputs and
// every unit's weights in unit-index order. Units are numbered in row-major
// order of their grid coordinates, the last coordinate fastest, exactly as
// TKohonenNetwork numbers them: on a 2-D grid of sizes {sx, sy} the unit at
// (X, Y) is X * sy + Y.
//
// FormatError is the one refusal of every reader and writer of the exchange
// formats: what() is a one-line message, without a program's prefix.
#ifndef KOHPORT_MAPFILES_MAPARRAY_H
#define KOHPORT_MAPFILES_MAPARRAY_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "NeuralNets/GridTopology.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kohport {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MapArray {
  std::vector<int> sizes;       // grid sizes, the first coordinate slowest
  int inputs = 0;               // weights per unit
  std::vector<double> weights;  // Units() x inputs, unit by unit
  Topology topology;            // the grid's layout (NeuralNets/GridTopology.h)
  // The inputs' names, one per input, from a format that has a place for
  // them (the map CSV's header); empty when unknown.
  std::vector<std::string> names;

  // The product of the sizes (1 for a grid without dimensions).
  std::int64_t Units() const;
  // The weight of input i of unit u.
  double Weight(std::int64_t u, int i) const { return weights[u * inputs + i]; }
  // The coordinates of unit u, one per dimension.
  std::vector<int> Coordinates(std::int64_t u) const;
};

// The largest count a map may hold (units, inputs, and units x inputs): the
// library counts neurons and weights in signed 32-bit integers.
constexpr std::int64_t kMaxCount = INT32_MAX;

// Throws FormatError unless `sizes` (each at least 1) and `inputs` (at least
// 1) make a map whose units and weights fit kMaxCount, and whose weights fit
// a file of `fileBytes` bytes when each weight takes at least
// `bytesPerWeight` bytes of it. Readers call it before they allocate, so a
// declared size never allocates more than the file backs.
void CheckDeclaredShape(const std::vector<std::int64_t>& sizes, std::int64_t inputs,
                        std::int64_t fileBytes, std::int64_t bytesPerWeight);

// The map's grid, inputs and weights. Throws FormatError when the network is
// not a complete map: no units or no inputs, no weight block from the inputs
// to the units, or grid sizes that do not multiply to the unit count.
MapArray FromNetwork(const TKohonenNetwork& map);

// A new TKohonenNetwork holding `array`, with its topology. Requires a
// consistent array (weights.size() == Units() * inputs, counts within
// kMaxCount, a topology the sizes can have); throws FormatError otherwise.
std::unique_ptr<TKohonenNetwork> ToNetwork(const MapArray& array);

}  // namespace kohport

#endif
