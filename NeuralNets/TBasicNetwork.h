// The network model: layers (TBasicLayer.h), the connection-block interface
// with the empty block (TBasicConnections.h), the per-arc visitors
// (TIterateObj.h), the arc iterators (TArcsIterator.h) and, here, the basic
// network. Including this header includes them all.
//
// Ownership, one scheme everywhere: a network owns its layers, its blocks (one
// per ordered pair of layers) and its registry of activation functions. Layers
// and blocks are released only through their virtual Destroy(); the network
// holds them in LayerPtr / BlockPtr, whose deleter calls Destroy(). A layer
// owns its neurons, `values` and `dimensions`; a block owns its weights and
// flags. Layers, blocks and visitors keep borrowed back pointers (`network`,
// `conn`, ...) that they never free.
//
// Caller errors (violated preconditions, refused operations) end the process
// with the assertion report of common/Assert.h. Nothing here throws except
// std::bad_alloc when memory runs out.
#ifndef KOHPORT_NEURALNETS_TBASICNETWORK_H
#define KOHPORT_NEURALNETS_TBASICNETWORK_H

#include <memory>
#include <vector>

#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/Neurons.h"
#include "NeuralNets/TArcsIterator.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TIterateObj.h"

namespace kohport {

// An ordered array of layers, a block for every ordered pair of layers
// (priv_conns[to*numLayers+from], reached as priv_conns_index[to][from]) and
// a registry of activation functions. Built in two stages: construct with a
// layer count (every block empty), then fill every entry of `layers` with a
// layer built for this network whose layerNum is its position; then connect
// and set functions and weights.
class TBasicNetwork {
 public:
  // Sets nothing; the derived constructor calls Init itself.
  TBasicNetwork();
  // Init(n_layers); the caller fills `layers`.
  explicit TBasicNetwork(int n_layers);
  // Clones x's layers and blocks; a fresh standard registry.
  TBasicNetwork(const TBasicNetwork& x);
  // Self-assignment does nothing; otherwise releases everything and clones x.
  TBasicNetwork& operator=(const TBasicNetwork& x);
  // Releases the blocks, then the layers, then the registry. Entries of
  // `layers` that were never filled are skipped, so a network whose build
  // failed half way can still be released.
  virtual ~TBasicNetwork();

  virtual int GetNumWeights(int mask);
  // Blocks with the from layer outer, the to layer inner, both ascending;
  // within a block its own order. Return the count written / read.
  virtual int GetWeights(double* dst, int mask);
  virtual int SetWeights(const double* src, int mask);
  virtual void RandomizeWeights(double low, double high);
  // Puts a TPrunedConnections between the layers unless they are connected.
  virtual void Connect(int fromLayer, int toLayer);
  // Puts a new TEmptyConnections between the layers.
  virtual void Disconnect(int fromLayer, int toLayer);
  // Forward pass: every layer in ascending order, then the output layer's
  // values into outputs. Returns the number of outputs written. Requires
  // every layer made and inLayer / outLayer naming layers (assertions
  // "layers[i] != NULL", "inLayer>=0 && inLayer<numLayers",
  // "outLayer>=0 && outLayer<numLayers").
  virtual int Evaluate(const double* inputs, double* outputs);
  virtual const char* GetNetworkType() const;
  // An iterator over the arcs into a neuron from every layer; the caller owns
  // it. Refuses (assertion "false") in a network class without iterators.
  virtual std::unique_ptr<TArcsIterator> NewInAllArcsIterator();
  // Reserved; they refuse (assertion "false").
  virtual void* Reserved10();
  virtual void* Reserved11();
  virtual void* Reserved12();

  // n_layers layers (entries left empty for the caller), inLayer 1,
  // outLayer n_layers-1, an empty block for every pair, a standard registry.
  void Init(int n_layers);
  int GetNumNeurons() const;
  // Whether every layer is made and inLayer and outLayer name layers: what
  // evaluating, writing and iterating the network require.
  bool IsComplete() const noexcept;
  // The neuron with network-wide number index (layer 0's neurons first).
  TBasicNeuron* GetNeuron(int index);
  // Visits the arcs into one neuron from every layer / out of one neuron
  // into every layer, block by block in ascending layer order.
  void VisitInArcs(TIterateObj* visitor, int toLayer, int toNeuron, int mask);
  void VisitOutArcs(TIterateObj* visitor, int fromLayer, int fromNeuron, int mask);

  // Structural edits. Each keeps one block per ordered pair of layers, every
  // block's fromLayer / toLayer equal to its place in the matrix, every
  // layer's (and neuron's) layerNum equal to its position, and inLayer /
  // outLayer naming the same layers as before. They move block and layer
  // pointers and copy no weights of untouched blocks. Every iterator on the
  // network is stale afterwards.

  // Inserts a neuron at position node of hidden layer LayerNum, then gives
  // every block at that layer room for it, layer by layer: first the block
  // out of LayerNum into layer i, then the block from layer i into it. Where
  // attached is true the new arcs exist with random weights in [low, high)
  // (one draw each, in that order); a fully connected block requires
  // attached. Preconditions (assertions): "LayerNum>=0", "LayerNum<numLayers",
  // "LayerNum!=inLayer", "LayerNum!=outLayer", "node>=0",
  // "node<=GetNumNeurons()" (the layer's count).
  void InsertNeuron(int LayerNum, int node, double low, double high, bool attached);
  // Removes neuron node of hidden layer LayerNum and all its arcs. The same
  // layer assertions, then "node>=0" and "node<GetNumNeurons()".
  void RemoveNeuron(int LayerNum, int node);
  // Removes every neuron of the layers below outLayer (inLayer excepted) that
  // has no existing outgoing arc, from the highest layer down and from the
  // last neuron to the first, so a neuron that only fed neurons removed
  // earlier in the same call goes as well. Returns how many it removed.
  int PruneNodes();
  // Takes over `layer`, which must have been built for this network, and
  // inserts it at position LayerNum, connected to nothing; the layers from
  // LayerNum on move up by one, and so do inLayer / outLayer when they are
  // at or above it. Assertions "LayerNum>=0", "LayerNum<=numLayers",
  // "layer != NULL", "layer->network == this".
  void InsertLayer(int LayerNum, TBasicLayer* layer);
  // Releases layer LayerNum and all its blocks; the layers above move down
  // by one. Assertions "LayerNum>=0", "LayerNum<numLayers",
  // "LayerNum!=inLayer", "LayerNum!=outLayer".
  void RemoveLayer(int LayerNum);

  int numLayers = 0;
  std::vector<LayerPtr> layers;
  int inLayer = 0;
  int outLayer = 0;
  std::vector<BlockPtr> priv_conns;
  std::vector<BlockPtr*> priv_conns_index;
  std::unique_ptr<TFnRegistry> fnRegistry;

 protected:
  // Connect's and Disconnect's preconditions: both layers exist (assertions
  // "fromLayer>=0 && fromLayer<numLayers", "toLayer>=0 && toLayer<numLayers").
  void CheckLayerPair(int fromLayer, int toLayer) const;

 private:
  void CopyFrom(const TBasicNetwork& x);
  void ReleaseAll() noexcept;
  void BuildIndex();
  // Checks the layer preconditions shared by InsertNeuron, RemoveNeuron and
  // RemoveLayer.
  void CheckHiddenLayer(int LayerNum) const;
  // Gives every layer, its neurons and every block its position as number.
  void Renumber();
};

}  // namespace kohport

#endif
