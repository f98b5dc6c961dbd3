// Connection blocks: the interface every block kind implements, and the
// empty block. A block owns its weights and flags and keeps a borrowed
// pointer to its network; blocks are released only through their virtual
// Destroy(), which BlockPtr calls.
#ifndef KOHPORT_NEURALNETS_TBASICCONNECTIONS_H
#define KOHPORT_NEURALNETS_TBASICCONNECTIONS_H

#include <memory>

#include "common/Assert.h"

namespace kohport {

class TBasicNetwork;
class TIterateObj;
class TIterateObj2;
class TIterateObj3;

// Arc flag bits. A mask of FMaskExists selects every existing arc; any other
// mask selects the existing trainable arcs.
constexpr int FMaskExists = 1;
constexpr int FMaskTrainable = 2;
constexpr int FMaskAll = 3;

// The library's one rule for a random weight between low and high:
// low + (r mod 32767) / 32767 * (high - low), computed in long double and
// rounded to double, with r the next value of the C library's rand(), which
// the library never seeds. Draws exactly one number.
double RandomWeight(double low, double high);

// The arcs from every neuron of layer `fromLayer` to every neuron of layer
// `toLayer` of `network`. |from| and |to| are the neuron counts of those two
// layers. Operations on one arc take the from-neuron first. A block's storage
// follows its layers' counts only through the insert and remove operations,
// which the network calls after each change of a layer's count.
class TBasicConnections {
 public:
  static constexpr int FMaskExists = kohport::FMaskExists;
  static constexpr int FMaskTrainable = kohport::FMaskTrainable;
  static constexpr int FMaskAll = kohport::FMaskAll;

  TBasicConnections(TBasicNetwork* network, int fromLayer, int toLayer);
  TBasicConnections(const TBasicConnections&) = delete;
  TBasicConnections& operator=(const TBasicConnections&) = delete;

  // Whether a block of numFrom x numTo arcs can exist: both counts are not
  // negative and their product fits a signed 32-bit count. Blocks refuse
  // other sizes with an assertion; file readers ask first and refuse with a
  // message.
  static bool SizeFits(long long numFrom, long long numTo) noexcept;

  virtual bool IsConnected() const;
  // Defaults below go through Iterate with the library's visitors.
  virtual int GetNumWeights(int mask);
  virtual int GetWeights(double* dst, int mask);
  virtual int SetWeights(const double* src, int mask);
  virtual void RandomizeWeights(double low, double high);
  virtual double* GetWeightPtr(int from, int to) = 0;
  // netInput[t] += the sum over existing arcs (f, t) of values[f] * w(f, t),
  // each to-neuron's sum started at 0.0 with from-neurons ascending.
  virtual void Aggregate(double* netInput);
  virtual bool IsValid(int from, int to) const = 0;
  virtual bool IsTrainable(int from, int to) const;
  virtual void Prune(int from, int to);
  virtual void Unprune(int from, int to);
  virtual void SetTrainable(int from, int to);
  virtual void SetUntrainable(int from, int to);
  virtual void IterateIn(TIterateObj* v, int to, int mask) = 0;
  virtual void IterateOut(TIterateObj* v, int from, int mask) = 0;
  // To-neurons ascending outside, from-neurons ascending inside.
  virtual void Iterate(TIterateObj* v, int mask) = 0;
  virtual void Iterate2(TIterateObj2* v, TBasicNetwork* second, int mask) = 0;
  virtual void Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third, int mask) = 0;
  virtual const char* GetConnectionsNType() const = 0;
  virtual char GetFlags(int from, int to) const;
  // Default: accepts FMaskAll or FMaskExists and stores nothing; any other
  // value fails "(val==FMaskAll) || (val==FMaskExists)".
  virtual void SetFlags(int from, int to, char val);
  virtual void Destroy() = 0;
  // A copy for `owner` (same layer numbers, weights and flags); the caller
  // owns it (release it with Destroy).
  virtual TBasicConnections* Clone(TBasicNetwork* owner) const = 0;
  // Called after the layer's count has changed. A block from a layer to
  // itself changes both of its dimensions in the first of the two calls it
  // receives (from side, then to side) and finds nothing to do in the second.
  virtual void RemoveFromNeuron(int pos) = 0;
  virtual void RemoveToNeuron(int pos) = 0;
  virtual void InsertFromNeuron(int pos, double low, double high, bool attached);
  virtual void InsertToNeuron(int pos, double low, double high, bool attached);

  // The rows of the block's weight storage (index_weights.data()), or null
  // for a kind without rows. Row t holds the weights of the arcs into
  // to-neuron t, one per from-neuron in ascending order.
  virtual double* const* GetWeightRows() { return nullptr; }

  // Flag bytes of the existing arcs in Iterate order; the caller owns them.
  std::unique_ptr<char[]> GetAllFlags();
  // SetFlags with flags[k] for the k-th existing arc in Iterate order.
  void SetAllFlags(const char* flags);
  // SetUntrainable for every existing arc.
  void SetAllUntrainable();

  // The current neuron counts of the two layers.
  int FromCount() const;
  int ToCount() const;

  TBasicNetwork* network;  // not owned
  int fromLayer;
  int toLayer;

 protected:
  virtual ~TBasicConnections() = default;
  // The per-arc operations of the blocks with storage check their neuron
  // indices against it at entry: an index outside its layer is a caller
  // error, never a read or write of another arc or outside the block.
  static void CheckFrom(int from, int numFrom) noexcept {
    KOH_ASSERT(from >= 0 && from < numFrom, "0 <= from && from < |from|");
  }
  static void CheckTo(int to, int numTo) noexcept {
    KOH_ASSERT(to >= 0 && to < numTo, "0 <= to && to < |to|");
  }
  // Start of every visit: v->Prepare with the two layers, and v->conn = this
  // (the same block as the network's entry once the block is installed).
  void Prepare(TIterateObj* v);
};

// Owns a block and releases it through Destroy().
struct BlockDeleter {
  void operator()(TBasicConnections* block) const noexcept { block->Destroy(); }
};
using BlockPtr = std::unique_ptr<TBasicConnections, BlockDeleter>;

// A pair of layers without arcs.
class TEmptyConnections : public TBasicConnections {
 public:
  TEmptyConnections(TBasicNetwork* network, int fromLayer, int toLayer);

  bool IsConnected() const override;
  bool IsValid(int from, int to) const override;
  int GetNumWeights(int mask) override;
  int GetWeights(double* dst, int mask) override;
  int SetWeights(const double* src, int mask) override;
  void RandomizeWeights(double low, double high) override;
  // A misuse: assertion "false".
  double* GetWeightPtr(int from, int to) override;
  void Aggregate(double* netInput) override;
  void IterateIn(TIterateObj* v, int to, int mask) override;
  void IterateOut(TIterateObj* v, int from, int mask) override;
  void Iterate(TIterateObj* v, int mask) override;
  void Iterate2(TIterateObj2* v, TBasicNetwork* second, int mask) override;
  void Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third, int mask) override;
  const char* GetConnectionsNType() const override;
  void Destroy() override;
  TBasicConnections* Clone(TBasicNetwork* owner) const override;
  void RemoveFromNeuron(int pos) override;
  void RemoveToNeuron(int pos) override;
  void InsertFromNeuron(int pos, double low, double high, bool attached) override;
  void InsertToNeuron(int pos, double low, double high, bool attached) override;

  double dummyWeight = 0.0;

 protected:
  ~TEmptyConnections() override = default;
};

}  // namespace kohport

#endif
