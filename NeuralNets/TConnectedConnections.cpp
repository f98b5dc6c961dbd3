/*
 * Implements the fully connected block as a dense weight matrix with one row per to-neuron, stored
 * as a flat array plus row pointers that detail::SetRows builds and detail::Reshape rebuilds.
 * GetWeights and SetWeights use from-major order, while Iterate and EveryArcInOrder use storage
 * order. Per-arc calls only check indices, because every arc exists and is trainable. Structural
 * edits go through Resize: it asks detail::PlanReshape which sides move, reshapes the storage,
 * then draws weights for new arcs. numFrom and numTo record the stored shape, which Aggregate
 * checks against the layers before reading values.
 */
#include "NeuralNets/TConnectedConnections.h"

#include <algorithm>
#include <cstddef>

#include "NeuralNets/BlockStorage.h"
#include "common/Assert.h"

namespace kohport {

TConnectedConnections::TConnectedConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : TBasicConnections(network, fromLayer, toLayer) {
  const int nf = FromCount();
  const int nt = ToCount();
  KOH_ASSERT(SizeFits(nf, nt), "SizeFits(|from|, |to|)");
  // The product is taken in size_t after SizeFits has passed, so it cannot overflow int; for
  // example, 3 from-neurons and 2 to-neurons give 6 zeros.
  array_weights.assign(static_cast<std::size_t>(nf) * static_cast<std::size_t>(nt), 0.0);
  // Row pointers point into array_weights, so they are built only after the buffer has its final
  // size; any later reallocation of that vector needs them rebuilt.
  detail::SetRows(array_weights, index_weights, nt, nf);
  KOH_ASSERT(static_cast<int>(index_weights.size()) == nt, "index_weights != nil");
  KOH_ASSERT(array_weights.size() == static_cast<std::size_t>(nf) * nt, "array_weights != nil");
  numFrom = nf;
  numTo = nt;
}

TConnectedConnections::TConnectedConnections(CloneTag, TBasicNetwork* owner,
                                             const TConnectedConnections& source)
    : TBasicConnections(owner, source.fromLayer, source.toLayer),
      array_weights(source.array_weights),
      numFrom(source.numFrom),
      numTo(source.numTo) {
  // The copied array lives at a new address, so the rows are rebuilt here; pointers copied from
  // source would still point into the source's storage.
  detail::SetRows(array_weights, index_weights, numTo, numFrom);
}

int TConnectedConnections::GetNumWeights(int) {
  return numFrom * numTo;
}

// This runs f outer and t inner, the transpose of storage order: with 2 from and 3 to neurons it
// writes (0,0),(0,1),(0,2),(1,0),(1,1),(1,2). SetWeights reads in the same order, so a round trip
// restores every weight.
int TConnectedConnections::GetWeights(double* dst, int) {
  for (int f = 0; f < numFrom; ++f)
    for (int t = 0; t < numTo; ++t) *dst++ = index_weights[t][f];
  return numFrom * numTo;
}

int TConnectedConnections::SetWeights(const double* src, int) {
  for (int f = 0; f < numFrom; ++f)
    for (int t = 0; t < numTo; ++t) index_weights[t][f] = *src++;
  return numFrom * numTo;
}

void TConnectedConnections::RandomizeWeights(double low, double high) {
  // Equal bounds fill without calling RandomWeight, so no random draws are consumed.
  if (low == high) {
    std::fill(array_weights.begin(), array_weights.end(), low);
    return;
  }
  for (double& w : array_weights) w = RandomWeight(low, high);
}

// Every arc counts; the order of the sums is NetInput's.
void TConnectedConnections::Aggregate(double* netInput) {
  // A block whose stored shape no longer matches its layers' neuron counts is refused before any
  // values are read.
  KOH_ASSERT(numFrom == FromCount() && numTo == ToCount(), "block shape matches its layers");
  const double* values = network->layers[fromLayer]->values.data();
  detail::NetInput(index_weights, values, numFrom, netInput, detail::EveryArc{});
}

// Every in-range arc exists, so validity needs only the index checks; Unprune and SetTrainable
// below have nothing to change either.
bool TConnectedConnections::IsValid(int from, int to) const {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  return true;
}

void TConnectedConnections::Unprune(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
}

void TConnectedConnections::SetTrainable(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
}

char TConnectedConnections::GetFlags(int from, int to) const {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  // After the range checks the flags go to the base class, since this block stores no flag bytes
  // of its own.
  return TBasicConnections::GetFlags(from, to);
}

void TConnectedConnections::SetFlags(int from, int to, char val) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  TBasicConnections::SetFlags(from, to, val);
}

// This walks the to-neuron's row in from order, and the mask is ignored; trainable is set once
// because every arc has it.
void TConnectedConnections::IterateIn(TIterateObj* v, int to, int) {
  CheckTo(to, numTo);
  Prepare(v);
  v->trainable = true;
  v->toNeuron = to;
  for (int f = 0; f < numFrom; ++f) {
    v->fromNeuron = f;
    v->weight = &index_weights[to][f];
    v->Process();
  }
}

// The from index stays fixed while the row changes with each to-neuron, so the weight address is
// recomputed on every step rather than stepped.
void TConnectedConnections::IterateOut(TIterateObj* v, int from, int) {
  CheckFrom(from, numFrom);
  Prepare(v);
  v->trainable = true;
  v->fromNeuron = from;
  for (int t = 0; t < numTo; ++t) {
    v->toNeuron = t;
    v->weight = &index_weights[t][from];
    v->Process();
  }
}

// Every arc, trainable, to-neurons outside and from-neurons inside.
template <class Visit>
void TConnectedConnections::EveryArcInOrder(Visit visit) {
  for (int t = 0; t < numTo; ++t)
    for (int f = 0; f < numFrom; ++f) visit(f, t, true);
}

void TConnectedConnections::Iterate(TIterateObj* v, int) {
  Prepare(v);
  v->trainable = true;
  for (int t = 0; t < numTo; ++t) {
    for (int f = 0; f < numFrom; ++f) {
      v->toNeuron = t;
      v->fromNeuron = f;
      v->weight = &index_weights[t][f];
      v->Process();
    }
  }
}

// EveryArcInOrder is handed to detail::VisitInStep as the arc order, the same to-outer, from-inner
// order that Iterate uses.
void TConnectedConnections::Iterate2(TIterateObj2* v, TBasicNetwork* second, int) {
  detail::VisitInStep(*this, v, second, [this](auto visit) { EveryArcInOrder(visit); });
}

void TConnectedConnections::Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third,
                                     int) {
  detail::VisitInStep(*this, v, second, third, [this](auto visit) { EveryArcInOrder(visit); });
}

const char* TConnectedConnections::GetConnectionsNType() const {
  return "FullyConnected";
}

// The destructor is protected, so Destroy is the only way a block is deleted.
void TConnectedConnections::Destroy() {
  delete this;
}

TBasicConnections* TConnectedConnections::Clone(TBasicNetwork* owner) const {
  TConnectedConnections* x = new TConnectedConnections(CloneTag{}, owner, *this);
  KOH_ASSERT(x != nullptr, "x!=nil");
  KOH_ASSERT(static_cast<int>(x->index_weights.size()) == numTo, "x -> index_weights != nil");
  KOH_ASSERT(x->array_weights.size() == array_weights.size(), "x -> array_weights != nil");
  return x;
}

// delta is +1 or -1 from the four callers below. PlanReshape picks the sides to change: kColumns
// resizes the from side, kRows the to side, kBoth both at the same pos, and kNothing leaves
// storage alone.
void TConnectedConnections::Resize(int pos, int delta, bool fromSide, double low, double high) {
  using detail::Edit;
  using detail::Plan;
  const Plan plan = detail::PlanReshape(*this, numFrom, numTo, fromSide, pos, delta);
  const Edit none;
  const Edit edit{pos, delta};
  switch (plan) {
    case Plan::kNothing:
      return;
    case Plan::kColumns:
      detail::Reshape(array_weights, index_weights, numFrom, numTo, numFrom + delta, none, edit,
                      0.0);
      numFrom += delta;
      break;
    case Plan::kRows:
      detail::Reshape(array_weights, index_weights, numFrom, numTo + delta, numFrom, edit, none,
                      0.0);
      numTo += delta;
      break;
    case Plan::kBoth:
      detail::Reshape(array_weights, index_weights, numFrom, numTo + delta, numFrom + delta, edit,
                      edit, 0.0);
      numFrom += delta;
      numTo += delta;
      break;
  }
  // New slots were filled with 0.0 by Reshape, and only insertion replaces them with drawn
  // weights; after a removal there is nothing to draw.
  if (delta < 0) return;
  // New arcs out of the new from-neuron (to-neurons ascending), then into the
  // new to-neuron (from-neurons ascending); one draw each.
  if (plan != Plan::kRows)
    for (int t = 0; t < numTo; ++t) index_weights[t][pos] = RandomWeight(low, high);
  // In kBoth, arc (pos,pos) already got its draw in the column loop, so it is skipped here to keep
  // one draw per arc. For example, kBoth with 3 neurons after inserting at pos 1 makes three
  // column draws (t=0,1,2), then row draws for f=0 and f=2: five in all.
  if (plan != Plan::kColumns)
    for (int f = 0; f < numFrom; ++f)
      if (plan != Plan::kBoth || f != pos) index_weights[pos][f] = RandomWeight(low, high);
}

void TConnectedConnections::RemoveFromNeuron(int pos) {
  // The bounds passed here are never used, because Resize returns before drawing when delta is
  // negative.
  Resize(pos, -1, true, 0.0, 0.0);
}

void TConnectedConnections::RemoveToNeuron(int pos) {
  Resize(pos, -1, false, 0.0, 0.0);
}

void TConnectedConnections::InsertFromNeuron(int pos, double low, double high, bool attached) {
  // A fully connected block cannot hold a neuron without arcs, so attached must be true.
  KOH_ASSERT(attached, "attached");
  Resize(pos, +1, true, low, high);
}

void TConnectedConnections::InsertToNeuron(int pos, double low, double high, bool attached) {
  KOH_ASSERT(attached, "attached");
  Resize(pos, +1, false, low, high);
}

}  // namespace kohport
