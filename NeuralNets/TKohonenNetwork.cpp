/*
 * Builds and runs a self-organising map of three layers: layer 0 with no neurons, input layer 1
 * and unit layer 2, joined by one block that is later looked up as priv_conns_index[2][1].
 * CheckShape guards every entry point against structural edits, and CheckGrid guards the grid
 * operations. Matching goes through MatchRows, which checks the map and fetches the block's weight
 * rows, and then through the kernel FastestMatchKernel picks. BestMatch (and Evaluate) match one
 * input; BestMatchBatchFrom matches many at once. Grid coordinates convert to and from row-major
 * indices, with the last coordinate fastest.
 */
#include "NeuralNets/TKohonenNetwork.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "NeuralNets/BestMatchKernels.h"
#include "NeuralNets/Dimensions.h"
#include "NeuralNets/TConnectedConnections.h"
#include "common/Assert.h"
#include "common/TException.h"

namespace kohport {

namespace {

constexpr const char kBestMatch[] = "TKohonenNetwork::BestMatch";

}  // namespace

TKohonenNetwork::TKohonenNetwork(int n_inputs, int n_dims, const int* sizes) {
  KOH_ASSERT(n_inputs >= 0, "n_inputs>=0");
  KOH_ASSERT(n_dims >= 0, "n_dimensions>=0");
  KOH_ASSERT(n_dims == 0 || sizes != nullptr, "parameters != NULL");
  // The product is checked after every factor, so it stays within INT_MAX and the next int factor
  // cannot overflow a long long. For example, sizes {3,4} give 12 units, and no dimensions leave 1
  // unit.
  long long units = 1;
  for (int k = 0; k < n_dims; ++k) {
    KOH_ASSERT(sizes[k] >= 0, "sizes[k]>=0");
    units *= sizes[k];
    KOH_ASSERT(units <= INT_MAX, "number of map units fits int");
  }
  Init(3);
  layers[0].reset(new TSimpleLayer(this, 0, 0));
  layers[1].reset(new TSimpleInputLayer(this, 1, n_inputs));
  layers[2].reset(new TSimpleLayer(this, 2, static_cast<int>(units)));
  layers[0]->SetActFunction(ActError);
  layers[1]->SetActFunction(ActLinear);
  layers[2]->SetActFunction(ActLinear);
  Connect(1, 2);
  inLayer = 1;
  outLayer = 2;
  SetDimensions(n_dims, sizes);
}

// Only the three slots are made; layers 1 and 2 stay null, so CheckShape refuses this map until
// the reader fills them.
TKohonenNetwork::TKohonenNetwork() {
  Init(3);
}

TKohonenNetwork::~TKohonenNetwork() = default;

void TKohonenNetwork::CheckShape(const char* location) const {
  bool shaped = numLayers == 3 && layers[1] != nullptr && layers[2] != nullptr;
  if (shaped) {
    // A block without weight rows is the refusal of the match itself.
    const auto* block = dynamic_cast<const TConnectedConnections*>(priv_conns_index[2][1].get());
    // The stored sizes must equal the layers' current counts, so a layer resized without its block
    // fails the check.
    shaped = block == nullptr || (block->GetStoredFrom() == layers[1]->numNeurons &&
                                  block->GetStoredTo() == layers[2]->numNeurons);
  }
  if (!shaped) {
    Refuse(
        "The network is no longer a Kohonen map: three layers and a weight block from layer 1 "
        "to layer 2",
        location, kBadNetworkType);
  }
}

void TKohonenNetwork::CheckGrid(const char* location) const {
  if (n_dimensions == 0) Refuse("The map has no grid dimensions", location);
  const int units = layers[2]->numNeurons;
  // Stops once past the unit count, so the product never overflows; a grid
  // with a size 0 covers a map of no units.
  long long product = 1;
  for (int k = 0; k < n_dimensions; ++k) {
    // A negative size counts as 0. Sizes {2,3} with 6 units pass, and {2,0} with 0 units pass.
    // Sizes {4,4} with 10 units break at 16 and are refused.
    product *= std::max(dimensions[static_cast<std::size_t>(k)], 0);
    if (product > units) break;
  }
  if (product != units)
    Refuse("The map's grid sizes do not multiply to its " + std::to_string(units) + " units",
           location);
}

void TKohonenNetwork::RandomizeWeights(double low, double high) {
  CheckShape("TKohonenNetwork::RandomizeWeights");
  priv_conns_index[2][1]->RandomizeWeights(low, high);
}

int TKohonenNetwork::Evaluate(const double* inputs, double* outputs) {
  return BestMatch(inputs, outputs);
}

const char* TKohonenNetwork::GetNetworkType() const {
  return "Kohonen";
}

void TKohonenNetwork::GetDimensions(int* parameters) const {
  detail::GetDimensions(n_dimensions, dimensions, parameters);
}

void TKohonenNetwork::SetDimensions(int count, const int* parameters) {
  detail::SetDimensions(n_dimensions, dimensions, count, parameters);
}

void TKohonenNetwork::SetTopology(Topology t) {
  const auto first = dimensions.begin();
  // Only the first n_dimensions sizes are checked, and topology is assigned only after
  // CheckTopology returns, so a refusal leaves it unchanged.
  CheckTopology(std::vector<int>(first, first + n_dimensions), t, "TKohonenNetwork::SetTopology");
  topology = t;
}

int TKohonenNetwork::CoordinatesToIndex(const int* coords) const {
  KOH_ASSERT(n_dimensions != 0, "dims != 0");
  std::vector<int> sizes(static_cast<std::size_t>(n_dimensions));
  GetDimensions(sizes.data());
  return kohport::CoordinatesToIndex(n_dimensions, sizes.data(), coords);
}

void TKohonenNetwork::IndexToCoordinates(int* coords, int index) const {
  KOH_ASSERT(n_dimensions != 0, "dims != 0");
  // Peels coordinates off from the last one. With sizes {3,4} and index 7: coords[1]=3, index
  // becomes 1, and coords[0]=1. The first coordinate is not bounded, so index 12 gives
  // coords[0]=3.
  for (int k = n_dimensions - 1; k > 0; --k) {
    KOH_ASSERT(dimensions[k] > 0, "dimensions[k] > 0");
    coords[k] = index % dimensions[k];
    index /= dimensions[k];
  }
  coords[0] = index;
}

int CoordinatesToIndex(int dimnumber, const int* sizes, const int* coords) {
  KOH_ASSERT(dimnumber > 0, "dims != 0");
  // Every coordinate inside its size keeps the running index below the
  // product of the sizes so far, so nothing overflows once they are checked.
  for (int k = 0; k < dimnumber; ++k) {
    if (coords[k] < 0 || coords[k] >= sizes[k]) return -1;
  }
  long long index = coords[0];
  for (int k = 1; k < dimnumber; ++k) {
    // Coordinates {1,3} on sizes {3,4} give 1*4+3 = 7, the inverse of IndexToCoordinates.
    index = index * sizes[k] + coords[k];
    if (index > INT_MAX) return -1;
  }
  return static_cast<int>(index);
}

// The map-level refusals shared by BestMatch and BestMatchBatch; returns the
// weight rows of the block from layer 1 to layer 2.
double* const* TKohonenNetwork::MatchRows(const char* location) const {
  // The shape check comes first so that layers[2] and the block exist before they are read. The
  // later refusals name kBestMatch whatever location is given.
  CheckShape(location);
  if (layers[2]->numNeurons == 0)
    Refuse("The map has no units to match the input against", kBestMatch);
  double* const* rows = priv_conns_index[2][1]->GetWeightRows();
  if (rows == nullptr) Refuse("The map has no weights from its inputs to its units", kBestMatch);
  return rows;
}

int TKohonenNetwork::BestMatch(const double* input, double* weights) {
  double* const* rows = MatchRows("TKohonenNetwork::BestMatch");
  const int n = layers[1]->numNeurons;
  const int bestsofar =
      detail::BestMatchOne(detail::FastestMatchKernel(), rows, layers[2]->numNeurons, n, input);
  // A negative result means every unit's distance was not a number; the winner's n weights are
  // copied only after that check.
  if (bestsofar < 0) Refuse("No map unit is at a measurable distance from the input", kBestMatch);
  const double* winner = rows[bestsofar];
  std::copy(winner, winner + n, weights);
  return bestsofar;
}

void TKohonenNetwork::BestMatchBatch(const double* inputs, int rows, int stride,
                                     int* winners) const {
  BestMatchBatchFrom(inputs, rows, stride, nullptr, winners);
}

void TKohonenNetwork::BestMatchBatchFrom(const double* inputs, int rows, int stride,
                                         const int* guesses, int* winners) const {
  KOH_ASSERT(rows >= 0, "rows>=0");
  // The shape is checked before the empty-batch return, so a broken map is refused even for rows
  // == 0.
  CheckShape("TKohonenNetwork::BestMatchBatch");
  if (rows == 0) return;
  const int n = layers[1]->numNeurons;
  KOH_ASSERT(inputs != nullptr && winners != nullptr, "inputs != NULL && winners != NULL");
  KOH_ASSERT(rows == 1 || stride >= n, "stride>=number of inputs");
  double* const* weightRows = MatchRows("TKohonenNetwork::BestMatchBatch");
  const int units = layers[2]->numNeurons;
  const detail::MatchKernel kernel = detail::FastestMatchKernel();
  // Winners go into this buffer and are copied out only after every row passes, so a refusal
  // writes no winner. It also keeps guesses intact while matching when guesses and winners are the
  // same array.
  std::vector<int> found(static_cast<std::size_t>(rows));
  // Repacking costs about as much as one match; a few rows are cheaper
  // matched straight from the weight rows.
  if (rows < 4) {
    // This path takes no guesses; they only reach BestMatchRows.
    for (int r = 0; r < rows; ++r)
      found[r] = detail::BestMatchOne(kernel, weightRows, units, n,
                                      inputs + static_cast<std::ptrdiff_t>(r) * stride);
  } else {
    detail::MatchOptions options;
    options.guesses = guesses;
    options.columns = detail::MatchColumns(*this);
    detail::BestMatchRows(kernel, weightRows, units, n, inputs, rows, stride, found.data(),
                          options);
  }
  for (int r = 0; r < rows; ++r) {
    if (found[r] < 0)
      Refuse("No map unit is at a measurable distance from input row " + std::to_string(r),
             kBestMatch);
  }
  std::copy(found.begin(), found.end(), winners);
}

int detail::MatchColumns(const TKohonenNetwork& map) {
  const int count = map.GetNumDimensions();
  if (count < 2) return 0;
  std::vector<int> sizes(static_cast<std::size_t>(count));
  map.GetDimensions(sizes.data());
  long long units = 1;
  for (int s : sizes) units *= s;
  // Sizes {3,4} on a map of 12 units give 4 columns. Sizes that do not multiply to the unit count,
  // or fewer than two sizes, give 0.
  return units == map.layers[2]->numNeurons ? sizes.back() : 0;
}

}  // namespace kohport
