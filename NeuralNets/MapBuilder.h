// MapBuilder: the public way to build a Kohonen map from plain numbers and to
// reach its weights (and any network's blocks), without knowing how the
// network stores its blocks.
//
// Units are numbered in row-major order of their grid coordinates, the last
// coordinate fastest, as TKohonenNetwork numbers them: on a 2-D grid of sizes
// {sx, sy} the unit at (X, Y) is X * sy + Y.
#ifndef KOHPORT_NEURALNETS_MAPBUILDER_H
#define KOHPORT_NEURALNETS_MAPBUILDER_H

#include <memory>
#include <vector>

#include "NeuralNets/TKohonenNetwork.h"

namespace kohport {

// A new Kohonen map of grid `sizes` (first coordinate slowest) and `inputs`
// inputs whose unit u has weights[u*inputs .. u*inputs+inputs-1]; an empty
// `weights` gives zeros. Throws TException ("Bad Parameter") for no sizes, a
// size below 1, inputs below 1, unit or weight counts past INT32_MAX, or a
// weights size that does not match.
std::unique_ptr<TKohonenNetwork> MakeMap(const std::vector<int>& sizes, int inputs,
                                         const std::vector<double>& weights);

// The number of inputs (layer 1's neurons) and of units (layer 2's neurons);
// 0 for a layer the network does not have.
int MapInputs(const TKohonenNetwork& map);
int MapUnits(const TKohonenNetwork& map);

// The weight rows of `map`: row u holds unit u's weights, one per input; null
// when the map has no units or no weight block from its inputs to its units.
const double* const* MapWeightRows(const TKohonenNetwork& map);
double* const* MapWeightRows(TKohonenNetwork& map);

// The block of any network from layer fromLayer to layer toLayer (an empty
// one when they are not connected); it stays the network's. Both layers must
// exist (assertions "fromLayer>=0 && fromLayer<numLayers",
// "toLayer>=0 && toLayer<numLayers").
TBasicConnections& NetworkBlock(const TBasicNetwork& net, int fromLayer, int toLayer);

}  // namespace kohport

#endif
