// Layers: the neuron arrays of a network. A layer owns its neurons, `values`
// and `dimensions`; it keeps a borrowed pointer to its network. Layers are
// released only through their virtual Destroy(), which LayerPtr calls.
#ifndef KOHPORT_NEURALNETS_TBASICLAYER_H
#define KOHPORT_NEURALNETS_TBASICLAYER_H

#include <memory>
#include <vector>

#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/Neurons.h"

namespace kohport {

class TBasicNetwork;

// A layer: a contiguous array of neurons of one class (`nodes` in the concrete
// classes) and `values`, one double per neuron, which holds the net inputs
// while the layer is evaluated and its outputs afterwards. Invariant for every
// neuron i: nodes[i].output == &values[i], nodes[i].layer == this,
// nodes[i].index == i, nodes[i].layerNum == layerNum.
class TBasicLayer {
 public:
  TBasicLayer(const TBasicLayer&) = delete;
  TBasicLayer& operator=(const TBasicLayer&) = delete;

  // Applies the activation functions to net[0..numNeurons-1]: the layer-wide
  // function when set, otherwise each neuron's own; each function overwrites
  // its neuron's output slot. The layer passes its own `values` as net.
  virtual void Activate(double* net);
  virtual TBasicNeuron* GetNeuron(int i) = 0;
  // Hidden-layer evaluation: starts from the inputs when this layer sits in
  // the input position (with the warning line "!Warning: changed input layer
  // (TSimpleLayer)"), from zeros otherwise; adds every lower layer's block
  // through Aggregate, then Activate(values).
  virtual void Evaluate(const double* inputs);
  virtual const char* GetLayerType() const = 0;
  // Frees the layer and everything it owns.
  virtual void Destroy() = 0;
  // A copy of this layer (neurons, functions, gains, dimensions; values 0.0)
  // for `owner`; the caller owns it (release it with Destroy).
  virtual TBasicLayer* Clone(TBasicNetwork* owner) const = 0;
  // Rebuild the neuron array without / with a neuron at `node`. Neither
  // changes numNeurons: the network does so right after the call and then
  // adjusts the blocks. RemoveNeuron keeps `values`; InsertNeuron replaces it
  // with numNeurons+1 zeros. The base InsertNeuron refuses (assertion "false").
  virtual void RemoveNeuron(int node) = 0;
  virtual void InsertNeuron(int node);

  // Sets the layer-wide function and every neuron's function.
  void SetActFunction(TActFunction fn);
  // The layer's common function, or nullptr when its neurons differ. Caches
  // the answer in `actFn`; a layer without neurons answers (and keeps) ActNull.
  TActFunction GetActFunction();
  // Copies the n_dimensions entries of `dimensions` to parameters.
  void GetDimensions(int* parameters) const;
  // Replaces the dimensions by copies of parameters[0..count-1].
  void SetDimensions(int count, const int* parameters);
  // Copies values size (as zeros), dimensions and actFn into a fresh clone.
  void CopyBase(TBasicLayer* to) const;

  TBasicNetwork* network;        // not owned
  TActFunction actFn = nullptr;  // layer-wide function, or none
  int numNeurons;
  int layerNum;
  std::vector<double> values;  // at least numNeurons entries
  int n_dimensions = 0;
  std::vector<int> dimensions;  // n_dimensions entries

 protected:
  // numNeurons must not be negative.
  TBasicLayer(TBasicNetwork* network, int layerNum, int numNeurons);
  virtual ~TBasicLayer() = default;
};

// Owns a layer and releases it through Destroy().
struct LayerDeleter {
  void operator()(TBasicLayer* layer) const noexcept { layer->Destroy(); }
};
using LayerPtr = std::unique_ptr<TBasicLayer, LayerDeleter>;

// A layer of plain neurons. All neurons start with ActError.
class TSimpleLayer : public TBasicLayer {
 public:
  TSimpleLayer(TBasicNetwork* network, int layerNum, int numNeurons);

  void Activate(double* net) override;
  TBasicNeuron* GetNeuron(int i) override { return &nodes[i]; }
  const char* GetLayerType() const override;
  void Destroy() override;
  TBasicLayer* Clone(TBasicNetwork* owner) const override;
  void RemoveNeuron(int node) override;
  void InsertNeuron(int node) override;
  virtual int IsSimple() const { return 1; }

  std::vector<TBasicNeuron> nodes;

 protected:
  ~TSimpleLayer() override = default;
  void CopyNeuronsFrom(const TSimpleLayer& source);
};

// A layer of gain neurons; every neuron starts with the given gain.
class TGainLayer : public TBasicLayer {
 public:
  TGainLayer(TBasicNetwork* network, int layerNum, int numNeurons, double gain);

  void Activate(double* net) override;
  TBasicNeuron* GetNeuron(int i) override { return &nodes[i]; }
  const char* GetLayerType() const override;
  void Destroy() override;
  TBasicLayer* Clone(TBasicNetwork* owner) const override;
  void RemoveNeuron(int node) override;
  // The new neuron takes the gain of old neuron 0, or 1.0 in an empty layer.
  void InsertNeuron(int node) override;
  void SetGain(double gain);

  std::vector<TGainNeuron> nodes;

 protected:
  ~TGainLayer() override = default;
};

// The layer that takes the network's external inputs. Its function is
// "linear". In the input position it outputs its inputs unchanged (no block,
// no function); elsewhere it writes "!Warning: changed input layer
// (TSimpleInputLayer)" and outputs zeros.
class TSimpleInputLayer : public TSimpleLayer {
 public:
  TSimpleInputLayer(TBasicNetwork* network, int layerNum, int numNeurons);

  void Evaluate(const double* inputs) override;
  const char* GetLayerType() const override;
  TBasicLayer* Clone(TBasicNetwork* owner) const override;

 protected:
  ~TSimpleInputLayer() override = default;
};

}  // namespace kohport

#endif
