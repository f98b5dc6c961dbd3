// Arc iterators: stepping over the arcs into one neuron without a visitor.
#ifndef KOHPORT_NEURALNETS_TARCSITERATOR_H
#define KOHPORT_NEURALNETS_TARCSITERATOR_H

namespace kohport {

class TBasicNetwork;
class TBasicNeuron;

// Walks the arcs into one neuron (the to-neuron) without a visitor: the
// caller steps with Next / Prev and reads the current arc's from layer,
// from-neuron and a pointer to its weight, through which the network's
// weight is read and changed. Calling order: Start (or StartAt) in the
// derived interface, then Next until it returns false; the accessors describe
// the current arc only while the last Next or Prev returned true. An iterator
// owns nothing; it is stale once the network's structure changes (connecting,
// disconnecting, inserting or removing neurons or layers).
class TArcsIterator {
 public:
  TArcsIterator(const TArcsIterator&) = delete;
  TArcsIterator& operator=(const TArcsIterator&) = delete;
  virtual ~TArcsIterator() = default;

  virtual int GetFromLayer() const = 0;
  virtual int GetToLayer() const = 0;
  virtual int GetFromIndex() const = 0;
  virtual int GetToIndex() const = 0;
  virtual TBasicNeuron* GetToNeuron() const = 0;
  virtual TBasicNeuron* GetFromNeuron() const = 0;
  virtual double* GetWeightPtr() const = 0;
  // Reserved; refuses (assertion "false").
  virtual void* Reserved7();
  // IsValid().
  virtual operator int() const;
  // Reserved; they refuse (assertion "false").
  virtual void* Reserved9();
  virtual void* Reserved10();
  // True while the iterator stands inside a block that connects a from layer
  // to the to layer.
  virtual bool IsValid() const = 0;
  // Step to the next / previous arc; false when there is none.
  virtual bool Next() = 0;
  virtual bool Prev() = 0;

 protected:
  explicit TArcsIterator(TBasicNetwork* network) : network(network) {}

  int fromLayer = -1;
  int fromIndex = -1;  // -1 when not on an arc
  int toLayer = -1;
  int toIndex = -1;
  TBasicNeuron* fromNeuron = nullptr;
  TBasicNeuron* toNeuron = nullptr;
  double* weight = nullptr;
  TBasicNetwork* network;  // not owned
};

// The arcs into a neuron from every layer.
class TInAllArcsIterator : public TArcsIterator {
 public:
  // Positions the iterator before the first arc into neuron toIndex of layer
  // toLayer. Does nothing in this class.
  virtual void Start(int toLayer, int toIndex);
  // Start(neuron->layerNum, neuron->index).
  void StartAt(const TBasicNeuron* neuron);

 protected:
  explicit TInAllArcsIterator(TBasicNetwork* network) : TArcsIterator(network) {}
};

// The arcs into a neuron from one given layer.
class TInLayerArcsIterator : public TArcsIterator {
 public:
  // Positions the iterator before the first arc from layer fromLayer into
  // neuron toIndex of layer toLayer. Does nothing in this class.
  virtual void Start(int toLayer, int toIndex, int fromLayer);
  // Start(neuron->layerNum, neuron->index, 0).
  void StartAt(const TBasicNeuron* neuron);

 protected:
  explicit TInLayerArcsIterator(TBasicNetwork* network) : TArcsIterator(network) {}
};

}  // namespace kohport

#endif
