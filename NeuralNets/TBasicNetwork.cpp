/*
 * Implements a network as a vector of layers plus a numLayers x numLayers grid of blocks stored
 * row by row. priv_conns_index holds the row pointers, so priv_conns_index[t][f] is the block from
 * layer f into layer t. After Init every pair of layers has a block, empty or not. Structural
 * edits keep the grid, its row index, the stored layer numbers (Renumber) and each part's network
 * pointer in step. Whole-network weight calls visit blocks from-layer outer, to-layer inner.
 */
#include "NeuralNets/TBasicNetwork.h"

#include <algorithm>
#include <climits>

#include "NeuralNets/TPrunedConnections.h"
#include "common/Assert.h"

namespace kohport {

TBasicNetwork::TBasicNetwork() = default;

TBasicNetwork::TBasicNetwork(int n_layers) {
  Init(n_layers);
}

TBasicNetwork::TBasicNetwork(const TBasicNetwork& x) {
  CopyFrom(x);
}

TBasicNetwork& TBasicNetwork::operator=(const TBasicNetwork& x) {
  if (&x == this) return *this;
  // Build the copy aside first, so a failed allocation leaves this network
  // as it was; then release the old parts and take the new ones.
  TBasicNetwork copy(x);
  ReleaseAll();
  numLayers = copy.numLayers;
  inLayer = copy.inLayer;
  outLayer = copy.outLayer;
  layers.swap(copy.layers);
  priv_conns.swap(copy.priv_conns);
  fnRegistry.swap(copy.fnRegistry);
  // The clones were made with `copy` as their owner, so their borrowed network pointers must be
  // turned back to this network.
  for (LayerPtr& layer : layers) layer->network = this;
  for (BlockPtr& block : priv_conns) block->network = this;
  BuildIndex();
  return *this;
}

TBasicNetwork::~TBasicNetwork() {
  ReleaseAll();
}

void TBasicNetwork::ReleaseAll() noexcept {
  for (BlockPtr& block : priv_conns) block.reset();
  priv_conns.clear();
  priv_conns_index.clear();
  for (LayerPtr& layer : layers) layer.reset();
  layers.clear();
  fnRegistry.reset();
}

void TBasicNetwork::BuildIndex() {
  // Row t starts at t*numLayers. With 3 layers, index[2] is data()+6 and index[2][1] is
  // priv_conns[7], the block from layer 1 into layer 2. Any reallocation of priv_conns leaves old
  // row pointers dangling, so this must run after it.
  std::vector<BlockPtr*> index(static_cast<std::size_t>(numLayers));
  for (int i = 0; i < numLayers; ++i)
    index[i] = priv_conns.data() + static_cast<std::size_t>(i) * numLayers;
  priv_conns_index.swap(index);
}

void TBasicNetwork::CopyFrom(const TBasicNetwork& x) {
  numLayers = x.numLayers;
  inLayer = x.inLayer;
  outLayer = x.outLayer;
  layers.resize(x.layers.size());
  for (std::size_t i = 0; i < x.layers.size(); ++i) {
    KOH_ASSERT(x.layers[i] != nullptr, "x.layers[i] != NULL");
    layers[i].reset(x.layers[i]->Clone(this));
  }
  priv_conns.resize(x.priv_conns.size());
  for (std::size_t i = 0; i < x.priv_conns.size(); ++i) {
    KOH_ASSERT(x.priv_conns[i] != nullptr, "x.priv_conns[i] != NULL");
    priv_conns[i].reset(x.priv_conns[i]->Clone(this));
  }
  BuildIndex();
  // The registry is not copied from x; the copy gets a fresh one on which RegisterStandard is
  // called.
  fnRegistry = std::make_unique<TFnRegistry>();
  fnRegistry->RegisterStandard();
}

void TBasicNetwork::Init(int n_layers) {
  KOH_ASSERT(n_layers >= 0, "n_layers>=0");
  KOH_ASSERT(TBasicConnections::SizeFits(n_layers, n_layers), "n_layers*n_layers fits int");
  ReleaseAll();
  const int n = n_layers;
  numLayers = n;
  // Layer 1 is the input and the last layer the output; with 3 layers, layer 0 is neither. With n
  // below 2 these positions fall out of range, which IsComplete reports as false and Evaluate
  // asserts against.
  inLayer = 1;
  outLayer = n - 1;
  priv_conns.resize(static_cast<std::size_t>(n) * n);
  layers.resize(static_cast<std::size_t>(n));
  BuildIndex();
  for (int t = 0; t < n; ++t) {
    for (int f = 0; f < n; ++f) {
      BlockPtr& block = priv_conns[static_cast<std::size_t>(t) * n + f];
      // Every pair, including a layer with itself, starts as an empty block, so later loops can
      // call any block without null checks.
      block.reset(new TEmptyConnections(this, f, t));
      KOH_ASSERT(block != nullptr, "priv_conns[to*n_layers+from] != NULL");
    }
  }
  fnRegistry = std::make_unique<TFnRegistry>();
  fnRegistry->RegisterStandard();
}

int TBasicNetwork::GetNumWeights(int mask) {
  // The sum is kept in long long so that a total beyond INT_MAX is caught by the assertion instead
  // of wrapping.
  long long total = 0;
  for (int f = 0; f < numLayers; ++f)
    for (int t = 0; t < numLayers; ++t) total += priv_conns_index[t][f]->GetNumWeights(mask);
  KOH_ASSERT(total <= INT_MAX, "number of weights fits int");
  return static_cast<int>(total);
}

int TBasicNetwork::GetWeights(double* dst, int mask) {
  int count = 0;
  // Each block writes after the weights of the blocks before it, and SetWeights reads in the same
  // order, so one call's buffer lines up with the other's for the same mask. For two layers where
  // only the block from 0 into 1 has 6 weights, they use dst[0..5].
  for (int f = 0; f < numLayers; ++f)
    for (int t = 0; t < numLayers; ++t)
      count += priv_conns_index[t][f]->GetWeights(dst + count, mask);
  return count;
}

int TBasicNetwork::SetWeights(const double* src, int mask) {
  int count = 0;
  for (int f = 0; f < numLayers; ++f)
    for (int t = 0; t < numLayers; ++t)
      count += priv_conns_index[t][f]->SetWeights(src + count, mask);
  return count;
}

void TBasicNetwork::RandomizeWeights(double low, double high) {
  for (int f = 0; f < numLayers; ++f)
    for (int t = 0; t < numLayers; ++t) priv_conns_index[t][f]->RandomizeWeights(low, high);
}

void TBasicNetwork::CheckLayerPair(int fromLayer, int toLayer) const {
  KOH_ASSERT(fromLayer >= 0 && fromLayer < numLayers, "fromLayer>=0 && fromLayer<numLayers");
  KOH_ASSERT(toLayer >= 0 && toLayer < numLayers, "toLayer>=0 && toLayer<numLayers");
}

void TBasicNetwork::Connect(int fromLayer, int toLayer) {
  CheckLayerPair(fromLayer, toLayer);
  BlockPtr& block = priv_conns_index[toLayer][fromLayer];
  // An already connected block is kept with its weights; only an empty one is replaced.
  if (block->IsConnected()) return;
  block.reset(new TPrunedConnections(this, fromLayer, toLayer));
}

void TBasicNetwork::Disconnect(int fromLayer, int toLayer) {
  CheckLayerPair(fromLayer, toLayer);
  BlockPtr& block = priv_conns_index[toLayer][fromLayer];
  block.reset(new TEmptyConnections(this, fromLayer, toLayer));
  KOH_ASSERT(block != nullptr, "priv_conns_index[toLayer][fromLayer] != NULL");
}

bool TBasicNetwork::IsComplete() const noexcept {
  if (inLayer < 0 || inLayer >= numLayers || outLayer < 0 || outLayer >= numLayers) return false;
  for (const LayerPtr& layer : layers) {
    if (layer == nullptr) return false;
  }
  return true;
}

int TBasicNetwork::Evaluate(const double* inputs, double* outputs) {
  KOH_ASSERT(inLayer >= 0 && inLayer < numLayers, "inLayer>=0 && inLayer<numLayers");
  KOH_ASSERT(outLayer >= 0 && outLayer < numLayers, "outLayer>=0 && outLayer<numLayers");
  for (int i = 0; i < numLayers; ++i) KOH_ASSERT(layers[i] != nullptr, "layers[i] != NULL");
  // Layers run in index order, and each is given the whole input vector. A layer reads only lower
  // layers' values, so those outputs are ready. outputs needs room for the output layer's
  // numNeurons values, which is also the return value.
  for (int i = 0; i < numLayers; ++i) layers[i]->Evaluate(inputs);
  const TBasicLayer& out = *layers[outLayer];
  std::copy(out.values.begin(), out.values.begin() + out.numNeurons, outputs);
  return out.numNeurons;
}

const char* TBasicNetwork::GetNetworkType() const {
  return "Basic";
}

std::unique_ptr<TArcsIterator> TBasicNetwork::NewInAllArcsIterator() {
  KOH_REFUSE();
}
void* TBasicNetwork::Reserved10() {
  KOH_REFUSE();
}
void* TBasicNetwork::Reserved11() {
  KOH_REFUSE();
}
void* TBasicNetwork::Reserved12() {
  KOH_REFUSE();
}

int TBasicNetwork::GetNumNeurons() const {
  long long total = 0;
  for (const LayerPtr& layer : layers) total += layer->numNeurons;
  KOH_ASSERT(total <= INT_MAX, "number of neurons fits int");
  return static_cast<int>(total);
}

TBasicNeuron* TBasicNetwork::GetNeuron(int index) {
  KOH_ASSERT(index >= 0, "index>=0");
  KOH_ASSERT(index < GetNumNeurons(), "index<GetNumNeurons()");
  int i = 0;
  // The loop subtracts each layer's count in turn. With layer sizes 2, 3 and 4, index 4 becomes
  // neuron 2 of layer 1.
  while (index >= layers[i]->numNeurons) {
    index -= layers[i]->numNeurons;
    ++i;
  }
  return layers[i]->GetNeuron(index);
}

void TBasicNetwork::VisitInArcs(TIterateObj* visitor, int toLayer, int toNeuron, int mask) {
  KOH_ASSERT(toLayer >= 0 && toLayer < numLayers, "toLayer>=0 && toLayer<numLayers");
  for (int i = 0; i < numLayers; ++i)
    priv_conns_index[toLayer][i]->IterateIn(visitor, toNeuron, mask);
}

void TBasicNetwork::VisitOutArcs(TIterateObj* visitor, int fromLayer, int fromNeuron, int mask) {
  KOH_ASSERT(fromLayer >= 0 && fromLayer < numLayers, "fromLayer>=0 && fromLayer<numLayers");
  for (int i = 0; i < numLayers; ++i)
    priv_conns_index[i][fromLayer]->IterateOut(visitor, fromNeuron, mask);
}

// ---------------------------------------------------------------------------
// Structural edits

namespace {

// Where position i of the shorter of two layer runs stands in the longer
// one, which has one layer more at L: the new place of old layer i when a
// layer is inserted at L, and the old place of layer i when layer L is
// removed.
int WithGapAt(int i, int L) {
  return i >= L ? i + 1 : i;
}

}  // namespace

void TBasicNetwork::CheckHiddenLayer(int LayerNum) const {
  KOH_ASSERT(LayerNum >= 0, "LayerNum>=0");
  KOH_ASSERT(LayerNum < numLayers, "LayerNum<numLayers");
  KOH_ASSERT(LayerNum != inLayer, "LayerNum!=inLayer");
  KOH_ASSERT(LayerNum != outLayer, "LayerNum!=outLayer");
}

void TBasicNetwork::Renumber() {
  // After layers move, each layer, its neurons and every block must again carry the numbers of
  // their grid positions.
  for (int i = 0; i < numLayers; ++i) {
    TBasicLayer* layer = layers[i].get();
    layer->layerNum = i;
    for (int k = 0; k < layer->numNeurons; ++k) layer->GetNeuron(k)->layerNum = i;
  }
  for (int t = 0; t < numLayers; ++t) {
    for (int f = 0; f < numLayers; ++f) {
      priv_conns_index[t][f]->fromLayer = f;
      priv_conns_index[t][f]->toLayer = t;
    }
  }
}

// A block from the layer to itself gets both calls; the first one reshapes
// both of its dimensions and the second finds it already at the new size.
void TBasicNetwork::InsertNeuron(int LayerNum, int node, double low, double high, bool attached) {
  CheckHiddenLayer(LayerNum);
  TBasicLayer& layer = *layers[LayerNum];
  KOH_ASSERT(node >= 0, "node>=0");
  KOH_ASSERT(node <= layer.numNeurons, "node<=GetNumNeurons()");
  // The layer is rebuilt and its count raised before any block is told, since blocks are called
  // only after the count has changed.
  layer.InsertNeuron(node);
  ++layer.numNeurons;
  for (int i = 0; i < numLayers; ++i) {
    // priv_conns_index[i][LayerNum] runs from this layer and gains a from-neuron;
    // priv_conns_index[LayerNum][i] runs into it and gains a to-neuron.
    priv_conns_index[i][LayerNum]->InsertFromNeuron(node, low, high, attached);
    priv_conns_index[LayerNum][i]->InsertToNeuron(node, low, high, attached);
  }
}

void TBasicNetwork::RemoveNeuron(int LayerNum, int node) {
  CheckHiddenLayer(LayerNum);
  TBasicLayer& layer = *layers[LayerNum];
  KOH_ASSERT(node >= 0, "node>=0");
  KOH_ASSERT(node < layer.numNeurons, "node<GetNumNeurons()");
  layer.RemoveNeuron(node);
  --layer.numNeurons;
  for (int i = 0; i < numLayers; ++i) {
    priv_conns_index[i][LayerNum]->RemoveFromNeuron(node);
    priv_conns_index[LayerNum][i]->RemoveToNeuron(node);
  }
}

int TBasicNetwork::PruneNodes() {
  KOH_ASSERT(outLayer >= 0 && outLayer < numLayers, "outLayer>=0 && outLayer<numLayers");
  TIterateObjPruneNode visitor;
  int removed = 0;
  // The scan runs downward from just below the output layer. Removing a neuron drops the arcs into
  // it, which can leave a lower neuron with no outgoing arc, and that lower layer is reached
  // later. Neurons are checked from the highest index, so a removal never shifts one not yet
  // checked. The input layer and layers above the output are never pruned.
  for (int L = outLayer - 1; L >= 0; --L) {
    if (L == inLayer) continue;
    for (int k = layers[L]->numNeurons - 1; k >= 0; --k) {
      visitor.count = 0;
      VisitOutArcs(&visitor, L, k, FMaskExists);
      if (visitor.count == 0) {
        RemoveNeuron(L, k);
        ++removed;
      }
    }
  }
  return removed;
}

// Everything that allocates happens before the first pointer moves, so a
// failed allocation leaves the network as it was (and releases `layer`).
void TBasicNetwork::InsertLayer(int LayerNum, TBasicLayer* layer) {
  LayerPtr added(layer);
  KOH_ASSERT(LayerNum >= 0, "LayerNum>=0");
  KOH_ASSERT(LayerNum <= numLayers, "LayerNum<=numLayers");
  KOH_ASSERT(layer != nullptr, "layer != NULL");
  KOH_ASSERT(layer->network == this, "layer->network == this");
  KOH_ASSERT(TBasicConnections::SizeFits(numLayers + 1LL, numLayers + 1LL),
             "n_layers*n_layers fits int");
  const int L = LayerNum;
  const int old = numLayers;
  const int n = old + 1;
  // The new row and column are filled with empty blocks first. conns[i*n+L] runs from the new
  // layer into layer i, and conns[L*n+i] runs from layer i into it. The second is skipped for i ==
  // L, so the self block is made only once.
  std::vector<BlockPtr> conns(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    conns[static_cast<std::size_t>(i) * n + L].reset(new TEmptyConnections(this, L, i));
    if (i != L) conns[static_cast<std::size_t>(L) * n + i].reset(new TEmptyConnections(this, i, L));
  }
  std::vector<LayerPtr> moved(static_cast<std::size_t>(n));
  std::vector<BlockPtr*> index(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) index[t] = conns.data() + static_cast<std::size_t>(t) * n;

  // Old blocks and layers move into the slots that skip position L. With 3 old layers and L = 1,
  // the old block from 0 into 2 lands at index[3][0].
  for (int t = 0; t < old; ++t)
    for (int f = 0; f < old; ++f)
      index[WithGapAt(t, L)][WithGapAt(f, L)] =
          std::move(priv_conns[static_cast<std::size_t>(t) * old + f]);
  for (int i = 0; i < old; ++i) moved[WithGapAt(i, L)] = std::move(layers[i]);
  moved[L] = std::move(added);
  priv_conns.swap(conns);
  priv_conns_index.swap(index);
  layers.swap(moved);
  numLayers = n;
  // Inserting at or below the input or output position pushes that layer up by one.
  if (inLayer >= L) ++inLayer;
  if (outLayer >= L) ++outLayer;
  Renumber();
}

void TBasicNetwork::RemoveLayer(int LayerNum) {
  CheckHiddenLayer(LayerNum);
  const int L = LayerNum;
  const int old = numLayers;
  const int n = old - 1;
  std::vector<BlockPtr> conns(static_cast<std::size_t>(n) * n);
  std::vector<LayerPtr> kept(static_cast<std::size_t>(n));
  std::vector<BlockPtr*> index(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) index[t] = conns.data() + static_cast<std::size_t>(t) * n;

  // Each slot of the smaller grid takes the block from the old slot that skips row and column L,
  // which reverses InsertLayer's move.
  for (int t = 0; t < n; ++t)
    for (int f = 0; f < n; ++f)
      index[t][f] = std::move(priv_conns_index[WithGapAt(t, L)][WithGapAt(f, L)]);
  for (int i = 0; i < n; ++i) kept[i] = std::move(layers[WithGapAt(i, L)]);
  // What is left behind is the removed layer's row and column of blocks,
  // released first, and then the layer itself.
  priv_conns.swap(conns);
  priv_conns_index.swap(index);
  conns.clear();
  layers.swap(kept);
  kept.clear();
  numLayers = n;
  // L is neither position, so these decrement only positions above L. With inLayer 1, outLayer 4
  // and L = 2, outLayer becomes 3.
  if (inLayer >= L) --inLayer;
  if (outLayer >= L) --outLayer;
  Renumber();
}

}  // namespace kohport
