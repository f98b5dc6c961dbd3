// Visitors: the objects a block drives over its arcs, one network at a time
// or two or three networks in step. A visitor owns nothing.
#ifndef KOHPORT_NEURALNETS_TITERATEOBJ_H
#define KOHPORT_NEURALNETS_TITERATEOBJ_H

namespace kohport {

class TBasicNetwork;
class TBasicConnections;
class TBasicLayer;

// Visits the arcs of one block. Before each Process() the block sets
// fromNeuron, toNeuron, weight (valid during that call only) and trainable;
// the other fields come from Prepare. All pointers are borrowed.
class TIterateObj {
 public:
  virtual ~TIterateObj() = default;
  virtual void Process() {}

  // Fields from the two layers, and conn = the block between them.
  void Prepare(TBasicLayer* from, TBasicLayer* to);
  void Prepare(TBasicNetwork* network, int fromLayer, int toLayer);

  int fromLayer = 0;
  int toLayer = 0;
  int fromNeuron = 0;
  int toNeuron = 0;
  TBasicConnections* conn = nullptr;
  double* weight = nullptr;
  bool trainable = false;
  TBasicLayer* fromLayerPtr = nullptr;
  TBasicLayer* toLayerPtr = nullptr;
  double* fromValues = nullptr;
  double* toValues = nullptr;
};

// Visits the arcs of one layer pair in two networks of the same shape in step.
class TIterateObj2 {
 public:
  TIterateObj2() = default;
  TIterateObj2(TBasicNetwork* first, TBasicNetwork* second, int fromLayer, int toLayer,
               int fromNeuron, int toNeuron);
  virtual ~TIterateObj2() = default;
  virtual void Process() {}

  // Both blocks must be of one kind: "conn1 -> GetConnectionsNType() ==
  // conn2 -> GetConnectionsNType()".
  void Prepare(TBasicNetwork* first, TBasicNetwork* second, int fromLayer, int toLayer);

  int fromLayer = 0;
  int toLayer = 0;
  int fromNeuron = 0;
  int toNeuron = 0;
  TBasicConnections* conn1 = nullptr;
  TBasicConnections* conn2 = nullptr;
  double* weight1 = nullptr;
  double* weight2 = nullptr;
  bool trainable = false;
  TBasicLayer* fromLayerPtr1 = nullptr;
  TBasicLayer* toLayerPtr1 = nullptr;
  TBasicLayer* fromLayerPtr2 = nullptr;
  TBasicLayer* toLayerPtr2 = nullptr;
  double* fromValues1 = nullptr;
  double* toValues1 = nullptr;
  double* fromValues2 = nullptr;
  double* toValues2 = nullptr;
};

// The same for three networks.
class TIterateObj3 {
 public:
  TIterateObj3() = default;
  TIterateObj3(TBasicNetwork* first, TBasicNetwork* second, TBasicNetwork* third, int fromLayer,
               int toLayer, int fromNeuron, int toNeuron);
  virtual ~TIterateObj3() = default;
  virtual void Process() {}

  void Prepare(TBasicNetwork* first, TBasicNetwork* second, TBasicNetwork* third, int fromLayer,
               int toLayer);

  int fromLayer = 0;
  int toLayer = 0;
  int fromNeuron = 0;
  int toNeuron = 0;
  TBasicConnections* conn1 = nullptr;
  TBasicConnections* conn2 = nullptr;
  TBasicConnections* conn3 = nullptr;
  double* weight1 = nullptr;
  double* weight2 = nullptr;
  double* weight3 = nullptr;
  bool trainable = false;
  TBasicLayer* fromLayerPtr1 = nullptr;
  TBasicLayer* toLayerPtr1 = nullptr;
  TBasicLayer* fromLayerPtr2 = nullptr;
  TBasicLayer* toLayerPtr2 = nullptr;
  TBasicLayer* fromLayerPtr3 = nullptr;
  TBasicLayer* toLayerPtr3 = nullptr;
  double* fromValues1 = nullptr;
  double* toValues1 = nullptr;
  double* fromValues2 = nullptr;
  double* toValues2 = nullptr;
  double* fromValues3 = nullptr;
  double* toValues3 = nullptr;
};

// sum += fromValues[fromNeuron] * *weight.
class TIterateObjAggregate : public TIterateObj {
 public:
  void Process() override;
  double sum = 0.0;
};

class TIterateObjGetNumWeights : public TIterateObj {
 public:
  void Process() override { ++count; }
  int count = 0;
};

// Copies each weight to *dst and advances dst.
class TIterateObjGetWeights : public TIterateObj {
 public:
  void Process() override;
  int count = 0;
  double* dst = nullptr;
};

// Copies *src into each weight and advances src.
class TIterateObjSetWeights : public TIterateObj {
 public:
  void Process() override;
  int count = 0;
  const double* src = nullptr;
};

// Each weight becomes low when low == high (nothing drawn), otherwise
// RandomWeight(low, high).
class TIterateObjRandomize : public TIterateObj {
 public:
  void Process() override;
  double low = 0.0;
  double high = 0.0;
};

// flags[count++] = conn->GetFlags(fromNeuron, toNeuron).
class TIterateObjGetFlags : public TIterateObj {
 public:
  explicit TIterateObjGetFlags(char* flags) : flags(flags) {}
  void Process() override;
  int count = 0;
  char* flags;
};

// conn->SetFlags(fromNeuron, toNeuron, flags[count++]).
class TIterateObjSetFlags : public TIterateObj {
 public:
  explicit TIterateObjSetFlags(const char* flags) : flags(flags) {}
  void Process() override;
  int count = 0;
  const char* flags;
};

// conn->SetUntrainable(fromNeuron, toNeuron).
class TIterateObjAllUntrainable : public TIterateObj {
 public:
  void Process() override;
};

// Counts the arcs it is driven over (out-arcs of one neuron when pruning).
class TIterateObjPruneNode : public TIterateObj {
 public:
  void Process() override { ++count; }
  int count = 0;
};

}  // namespace kohport

#endif
