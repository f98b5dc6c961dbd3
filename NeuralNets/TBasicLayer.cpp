/*
 * Implements layers that keep their neurons in one vector and their outputs in `values`, with each
 * neuron's output pointer aimed at its own slot. The anonymous-namespace helpers hold the shared
 * rules: PlaceNew and PlaceCopy restore the per-neuron invariant, RemoveFrom and InsertInto
 * rebuild the vector around one position, and ActivateAll applies the functions. A layer is
 * evaluated by seeding `values`, adding the blocks from lower layers, then activating in place.
 */
#include "NeuralNets/TBasicLayer.h"

#include <algorithm>
#include <cstdio>

#include "NeuralNets/Dimensions.h"
#include "NeuralNets/TBasicNetwork.h"
#include "common/Assert.h"

namespace kohport {

// Clearing the layer's cached function makes Activate fall back to per-neuron functions and makes
// GetActFunction check them again, since this neuron may now differ from the rest.
void TBasicNeuron::SetActFunction(TActFunction fn) {
  actFn = fn;
  if (layer != nullptr) layer->actFn = nullptr;
}

// ---------------------------------------------------------------------------
// Layers

namespace {

// The neuron-copy rule of a rebuilt array: the target takes the source's
// fields (and gain), then CopyState(source), then its place in `layer`.
template <class Neuron>
void PlaceCopy(Neuron& target, const Neuron& source, TBasicLayer* layer, int p) {
  // The assignment also copies source's layer, output and index, which point at the old place. The
  // four lines after it overwrite them, so they must follow it.
  target = source;
  target.CopyState(&source);
  target.layer = layer;
  target.output = &layer->values[p];
  target.index = p;
  target.layerNum = layer->layerNum;
}

template <class Neuron>
void PlaceNew(Neuron& target, TBasicLayer* layer, int p) {
  target.layer = layer;
  target.output = &layer->values[p];
  target.index = p;
  target.layerNum = layer->layerNum;
}

template <class Neuron>
void RemoveFrom(std::vector<Neuron>& nodes, TBasicLayer* layer, int node) {
  KOH_ASSERT(node >= 0 && node < static_cast<int>(nodes.size()), "node>=0 && node<numNeurons");
  // Neuron p of the new vector is old neuron p below the removed one and old p+1 above it: with 4
  // neurons and node 1, the new vector holds old 0, 2 and 3. `values` keeps its size, so it ends
  // one entry longer than the neuron count.
  std::vector<Neuron> fresh(nodes.size() - 1);
  for (int p = 0; p < static_cast<int>(fresh.size()); ++p)
    PlaceCopy(fresh[p], nodes[p < node ? p : p + 1], layer, p);
  nodes.swap(fresh);
}

// Rebuilds `nodes` with a default neuron at `node` and returns it.
template <class Neuron>
Neuron& InsertInto(std::vector<Neuron>& nodes, TBasicLayer* layer, int node) {
  const int old = static_cast<int>(nodes.size());
  KOH_ASSERT(node >= 0 && node <= old, "node>=0 && node<=numNeurons");
  std::vector<Neuron> fresh(static_cast<std::size_t>(old) + 1);
  std::vector<double> values(static_cast<std::size_t>(old) + 1, 0.0);
  // The zeroed values are swapped in first so that PlaceCopy aims every output pointer at the new
  // storage; the old outputs are dropped. With 3 neurons and node 1, old neurons 0, 1 and 2 land
  // at 0, 2 and 3, leaving slot 1 for the new neuron.
  layer->values.swap(values);
  for (int i = 0; i < old; ++i) {
    const int p = i < node ? i : i + 1;
    PlaceCopy(fresh[p], nodes[i], layer, p);
  }
  Neuron& added = fresh[node];
  PlaceNew(added, layer, node);
  added.actFn = layer->actFn != nullptr ? layer->actFn : ActError;
  nodes.swap(fresh);
  return nodes[node];
}

template <class Neuron>
void Fill(std::vector<Neuron>& nodes, TBasicLayer* layer) {
  nodes.resize(static_cast<std::size_t>(layer->numNeurons));
  for (int i = 0; i < layer->numNeurons; ++i) {
    PlaceNew(nodes[i], layer, i);
    nodes[i].actFn = ActError;
  }
}

// Applies the functions as Activate specifies, walking the array directly.
template <class Neuron>
void ActivateAll(std::vector<Neuron>& nodes, TActFunction layerFn, const double* net, int n) {
  // layerFn is tested once, outside the loop. Both paths call the function with the neuron and its
  // own net input.
  if (layerFn != nullptr) {
    for (int i = 0; i < n; ++i) layerFn(&nodes[i], net[i]);
  } else {
    for (int i = 0; i < n; ++i) nodes[i].actFn(&nodes[i], net[i]);
  }
}

void Warn(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

TBasicLayer::TBasicLayer(TBasicNetwork* network, int layerNum, int numNeurons)
    : network(network), numNeurons(numNeurons), layerNum(layerNum) {
  KOH_ASSERT(numNeurons >= 0, "numNeurons>=0");
  values.assign(static_cast<std::size_t>(numNeurons), 0.0);
}

void TBasicLayer::Activate(double* net) {
  for (int i = 0; i < numNeurons; ++i) {
    TBasicNeuron* neuron = GetNeuron(i);
    (actFn != nullptr ? actFn : neuron->actFn)(neuron, net[i]);
  }
}

void TBasicLayer::Evaluate(const double* inputs) {
  // When the network treats this layer as its input layer, it warns but starts from the inputs,
  // then still adds blocks and activates like any hidden layer.
  if (network->inLayer == layerNum) {
    Warn("!Warning: changed input layer (TSimpleLayer)\n");
    std::copy(inputs, inputs + numNeurons, values.begin());
  } else {
    std::fill(values.begin(), values.begin() + numNeurons, 0.0);
  }
  // priv_conns_index[layerNum][i] is the block from layer i into this one, and only lower layers
  // are read. Each of those layers' `values` must therefore already hold its outputs.
  for (int i = 0; i < layerNum; ++i)
    network->priv_conns_index[layerNum][i]->Aggregate(values.data());
  Activate(values.data());
}

void TBasicLayer::InsertNeuron(int) {
  KOH_REFUSE();
}

void TBasicLayer::SetActFunction(TActFunction fn) {
  actFn = fn;
  for (int i = 0; i < numNeurons; ++i) GetNeuron(i)->actFn = fn;
}

TActFunction TBasicLayer::GetActFunction() {
  if (actFn != nullptr) return actFn;
  // An empty layer caches ActNull. A layer whose neurons differ returns nullptr and caches
  // nothing, so the scan repeats on every call. If every neuron uses ActLinear, ActLinear is
  // returned and kept.
  if (numNeurons == 0) {
    actFn = ActNull;
    return actFn;
  }
  const TActFunction first = GetNeuron(0)->actFn;
  for (int i = 1; i < numNeurons; ++i)
    if (GetNeuron(i)->actFn != first) return nullptr;
  actFn = first;
  return actFn;
}

void TBasicLayer::GetDimensions(int* parameters) const {
  detail::GetDimensions(n_dimensions, dimensions, parameters);
}

void TBasicLayer::SetDimensions(int count, const int* parameters) {
  detail::SetDimensions(n_dimensions, dimensions, count, parameters);
}

void TBasicLayer::CopyBase(TBasicLayer* to) const {
  to->values.assign(static_cast<std::size_t>(numNeurons), 0.0);
  to->dimensions = dimensions;
  to->n_dimensions = n_dimensions;
  to->actFn = actFn;
}

TSimpleLayer::TSimpleLayer(TBasicNetwork* network, int layerNum, int numNeurons)
    : TBasicLayer(network, layerNum, numNeurons) {
  // Fill runs after the base constructor has sized `values`, so every output pointer aims at a
  // real slot.
  Fill(nodes, this);
}

void TSimpleLayer::Activate(double* net) {
  ActivateAll(nodes, actFn, net, numNeurons);
}

const char* TSimpleLayer::GetLayerType() const {
  return "Simple";
}

void TSimpleLayer::Destroy() {
  delete this;
}

void TSimpleLayer::CopyNeuronsFrom(const TSimpleLayer& source) {
  // This layer needs at least as many neurons as source. The Clone functions ensure it by
  // constructing with the same count.
  for (int i = 0; i < numNeurons; ++i) PlaceCopy(nodes[i], source.nodes[i], this, i);
}

TBasicLayer* TSimpleLayer::Clone(TBasicNetwork* owner) const {
  // The LayerDeleter owner releases the half-built copy through Destroy if a later step throws.
  std::unique_ptr<TSimpleLayer, LayerDeleter> copy(new TSimpleLayer(owner, layerNum, numNeurons));
  CopyBase(copy.get());
  copy->CopyNeuronsFrom(*this);
  return copy.release();
}

void TSimpleLayer::RemoveNeuron(int node) {
  RemoveFrom(nodes, this, node);
}

void TSimpleLayer::InsertNeuron(int node) {
  InsertInto(nodes, this, node);
}

TGainLayer::TGainLayer(TBasicNetwork* network, int layerNum, int numNeurons, double gain)
    : TBasicLayer(network, layerNum, numNeurons) {
  Fill(nodes, this);
  SetGain(gain);
}

void TGainLayer::Activate(double* net) {
  ActivateAll(nodes, actFn, net, numNeurons);
}

const char* TGainLayer::GetLayerType() const {
  return "Gain";
}

void TGainLayer::Destroy() {
  delete this;
}

TBasicLayer* TGainLayer::Clone(TBasicNetwork* owner) const {
  // The gain passed here is temporary: PlaceCopy then copies each source neuron's gain over it.
  std::unique_ptr<TGainLayer, LayerDeleter> copy(new TGainLayer(owner, layerNum, numNeurons, 1.0));
  CopyBase(copy.get());
  for (int i = 0; i < numNeurons; ++i) PlaceCopy(copy->nodes[i], nodes[i], copy.get(), i);
  return copy.release();
}

void TGainLayer::RemoveNeuron(int node) {
  RemoveFrom(nodes, this, node);
}

void TGainLayer::InsertNeuron(int node) {
  const double gain = nodes.empty() ? 1.0 : nodes[0].gain;
  InsertInto(nodes, this, node).gain = gain;
}

void TGainLayer::SetGain(double gain) {
  for (TGainNeuron& neuron : nodes) neuron.gain = gain;
}

TSimpleInputLayer::TSimpleInputLayer(TBasicNetwork* network, int layerNum, int numNeurons)
    : TSimpleLayer(network, layerNum, numNeurons) {
  SetActFunction(ActLinear);
}

void TSimpleInputLayer::Evaluate(const double* inputs) {
  // In the input position the inputs pass straight through as outputs: no block is aggregated and
  // no activation function is applied.
  if (network->inLayer == layerNum) {
    std::copy(inputs, inputs + numNeurons, values.begin());
  } else {
    Warn("!Warning: changed input layer (TSimpleInputLayer)\n");
    std::fill(values.begin(), values.begin() + numNeurons, 0.0);
  }
}

const char* TSimpleInputLayer::GetLayerType() const {
  return "Input";
}

TBasicLayer* TSimpleInputLayer::Clone(TBasicNetwork* owner) const {
  std::unique_ptr<TSimpleInputLayer, LayerDeleter> copy(
      new TSimpleInputLayer(owner, layerNum, numNeurons));
  CopyBase(copy.get());
  copy->CopyNeuronsFrom(*this);
  return copy.release();
}

}  // namespace kohport
