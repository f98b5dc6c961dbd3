// Internal helpers of the blocks that keep a weight matrix with one row per
// to-neuron (TConnectedConnections, TPrunedConnections): building the row
// table, the net-input sum, visiting two or three networks in step, and
// reshaping the matrix when a neuron is inserted or removed. Each block keeps
// its own visiting order and arc rules in its own file and hands them in.
//
// Reshaping rule for a block whose from and to layer are the same layer: that
// block receives a from-side and a to-side call after one change of the
// layer's count. Whichever call comes first inserts (or removes) both the row
// and the column of the neuron in one step; the second call finds the storage
// already at the layer's count and does nothing.
#ifndef KOHPORT_NEURALNETS_BLOCKSTORAGE_H
#define KOHPORT_NEURALNETS_BLOCKSTORAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "NeuralNets/TBasicNetwork.h"
#include "common/Assert.h"

namespace kohport::detail {

// Row r of `index` points at array[r * cols]. Allocates before it changes
// anything, so a failed allocation leaves both vectors as they were.
template <class T>
void SetRows(std::vector<T>& array, std::vector<T*>& index, int rows, int cols) {
  std::vector<T*> fresh(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) fresh[r] = array.data() + static_cast<std::size_t>(r) * cols;
  index.swap(fresh);
}

// The block of another network between the same layers as `self`, visited in
// step with it: it must be of the same kind and of the same shape.
template <class Block>
Block* Twin(TBasicConnections* block, const Block& self) {
  auto* twin = dynamic_cast<Block*>(block);
  KOH_ASSERT(twin != nullptr, "conn1 -> GetConnectionsNType() == conn2 -> GetConnectionsNType()");
  KOH_ASSERT(
      twin->GetStoredFrom() == self.GetStoredFrom() && twin->GetStoredTo() == self.GetStoredTo(),
      "blocks visited in step have the same shape");
  return twin;
}

// Whether [a, a+na) and [b, b+nb) share memory.
inline bool Overlap(const double* a, int na, const double* b, int nb) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + sizeof(double) * static_cast<std::size_t>(nb) &&
         pb < pa + sizeof(double) * static_cast<std::size_t>(na);
}

// The arc rule of a row for NetInput: arcs(t)[f] tells whether the arc from
// from-neuron f into to-neuron t counts. EveryArc counts them all.
struct EveryArc {
  struct Row {
    bool operator[](int) const { return true; }
  };
  Row operator()(int) const { return {}; }
};

// netInput[t] += the sum over the arcs (f, t) that `arcs` counts of
// values[f] * rows[t][f], for every to-neuron t of the numFrom x rows.size()
// matrix. Each to-neuron's sum starts at 0.0 and adds w * v for the
// from-neurons in ascending order, rounding each step; the finished sum is
// added to the net input once. Four rows are summed side by side (four
// independent sums, each in that order), which keeps every result
// bit-identical to one row at a time.
template <class Arcs>
void NetInput(const std::vector<double*>& rows, const double* values, int numFrom, double* netInput,
              Arcs arcs) {
  const int numTo = static_cast<int>(rows.size());
  const int nf = numFrom;
  int t = 0;
  // When the net inputs are the from layer's own values, a later row must see
  // the earlier rows' additions: take the rows one at a time.
  if (!Overlap(netInput, numTo, values, nf)) {
    for (; t + 4 <= numTo; t += 4) {
      const double* w0 = rows[t];
      const double* w1 = rows[t + 1];
      const double* w2 = rows[t + 2];
      const double* w3 = rows[t + 3];
      const auto a0 = arcs(t);
      const auto a1 = arcs(t + 1);
      const auto a2 = arcs(t + 2);
      const auto a3 = arcs(t + 3);
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      for (int f = 0; f < nf; ++f) {
        const double v = values[f];
        if (a0[f]) s0 = w0[f] * v + s0;
        if (a1[f]) s1 = w1[f] * v + s1;
        if (a2[f]) s2 = w2[f] * v + s2;
        if (a3[f]) s3 = w3[f] * v + s3;
      }
      netInput[t] += s0;
      netInput[t + 1] += s1;
      netInput[t + 2] += s2;
      netInput[t + 3] += s3;
    }
  }
  for (; t < numTo; ++t) {
    const double* w = rows[t];
    const auto a = arcs(t);
    double sum = 0.0;
    for (int f = 0; f < nf; ++f)
      if (a[f]) sum = w[f] * values[f] + sum;
    netInput[t] += sum;
  }
}

// Drives v over the arcs of `self` with the twin blocks of `second` (and
// `third`) in step. `order(visit)` is the block's own Iterate order: it calls
// visit(f, t, trainable) for every arc it selects.
template <class Block, class Order>
void VisitInStep(Block& self, TIterateObj2* v, TBasicNetwork* second, Order order) {
  v->Prepare(self.network, second, self.fromLayer, self.toLayer);
  v->conn1 = &self;
  Block* b2 = Twin(v->conn2, self);
  order([&](int f, int t, bool trainable) {
    v->trainable = trainable;
    v->toNeuron = t;
    v->fromNeuron = f;
    v->weight1 = &self.index_weights[t][f];
    v->weight2 = &b2->index_weights[t][f];
    v->Process();
  });
}

template <class Block, class Order>
void VisitInStep(Block& self, TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third,
                 Order order) {
  v->Prepare(self.network, second, third, self.fromLayer, self.toLayer);
  v->conn1 = &self;
  Block* b2 = Twin(v->conn2, self);
  Block* b3 = Twin(v->conn3, self);
  order([&](int f, int t, bool trainable) {
    v->trainable = trainable;
    v->toNeuron = t;
    v->fromNeuron = f;
    v->weight1 = &self.index_weights[t][f];
    v->weight2 = &b2->index_weights[t][f];
    v->weight3 = &b3->index_weights[t][f];
    v->Process();
  });
}

// One dimension's change: none, or a neuron inserted / removed at pos.
struct Edit {
  int pos = 0;
  int delta = 0;  // +1 inserted, -1 removed, 0 unchanged
};

// The old position that new position i comes from, or -1 for the new one.
inline int OldPosition(int i, Edit e) {
  if (e.delta > 0) return i < e.pos ? i : (i == e.pos ? -1 : i - 1);
  if (e.delta < 0) return i < e.pos ? i : i + 1;
  return i;
}

// Rebuilds the matrix at newRows x newCols: every cell that maps to an old
// cell keeps its value, the cells of an inserted row or column get `fill`.
template <class T>
void Reshape(std::vector<T>& array, std::vector<T*>& index, int oldCols, int newRows, int newCols,
             Edit rows, Edit cols, T fill) {
  std::vector<T> fresh(static_cast<std::size_t>(newRows) * static_cast<std::size_t>(newCols), fill);
  std::vector<T*> freshIndex(static_cast<std::size_t>(newRows));
  for (int r = 0; r < newRows; ++r) {
    T* row = fresh.data() + static_cast<std::size_t>(r) * newCols;
    freshIndex[r] = row;
    const int oldRow = OldPosition(r, rows);
    if (oldRow < 0) continue;
    const T* old = array.data() + static_cast<std::size_t>(oldRow) * oldCols;
    for (int c = 0; c < newCols; ++c) {
      const int oldCol = OldPosition(c, cols);
      if (oldCol >= 0) row[c] = old[oldCol];
    }
  }
  array.swap(fresh);
  index.swap(freshIndex);
}

// What a block with storage numFrom x numTo must do for one insert (delta +1)
// or remove (delta -1) call after its layers changed.
enum class Plan { kNothing, kColumns, kRows, kBoth };

// fromSide: the call is InsertFromNeuron / RemoveFromNeuron.
inline Plan PlanReshape(const TBasicConnections& block, int numFrom, int numTo, bool fromSide,
                        int pos, int delta) {
  const int count = fromSide ? block.FromCount() : block.ToCount();
  const int stored = fromSide ? numFrom : numTo;
  if (block.fromLayer == block.toLayer) {
    KOH_ASSERT(numFrom == numTo, "self-connected block is square");
    if (stored == count) return Plan::kNothing;  // the other side's call did both
  }
  KOH_ASSERT(stored + delta == count, "layer count changed by one before the block follows");
  KOH_ASSERT(pos >= 0 && pos < (delta > 0 ? count : stored), "neuron position inside the layer");
  if (block.fromLayer == block.toLayer) return Plan::kBoth;
  return fromSide ? Plan::kColumns : Plan::kRows;
}

}  // namespace kohport::detail

#endif
