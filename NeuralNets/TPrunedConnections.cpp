/*
 * Stores a block as a dense matrix of weights with a parallel flag byte per arc: row t for
 * to-neuron t, column f for from-neuron f. Pruning clears an arc's flag and weight instead of
 * removing storage. Aggregate, RandomizeWeights and every iterator consult the flags, and all
 * iteration goes through Walk in row-major order. Resize reshapes weights and flags together and
 * can attach the new arcs with random weights.
 */
#include "NeuralNets/TPrunedConnections.h"

#include <cstddef>

#include "NeuralNets/BlockStorage.h"
#include "common/Assert.h"

namespace kohport {

namespace {

// The flag bits an arc needs to be selected by `mask`.
inline char Selector(int mask) {
  // FMaskExists selects every existing arc; any other mask needs every bit of FMaskAll. A pruned
  // arc (flag 0) is therefore never selected.
  return mask == FMaskExists ? FMaskExists : FMaskAll;
}

inline bool Selected(char flag, char selector) {
  return (flag & selector) == selector;
}

// The arc rule of Aggregate: arcs with the exists bit count.
struct ExistingArcs {
  // This holds a reference to the mask rows, so it must not outlive the block.
  const std::vector<char*>& masks;
  struct Row {
    const char* m;
    bool operator[](int f) const { return (m[f] & FMaskExists) != 0; }
  };
  Row operator()(int t) const { return {masks[t]}; }
};

}  // namespace

TPrunedConnections::TPrunedConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : TBasicConnections(network, fromLayer, toLayer) {
  const int nf = FromCount();
  const int nt = ToCount();
  KOH_ASSERT(SizeFits(nf, nt), "SizeFits(|from|, |to|)");
  const std::size_t cells = static_cast<std::size_t>(nf) * static_cast<std::size_t>(nt);
  // A new block has every weight 0.0 and every arc flagged FMaskAll. SetRows then points nt rows
  // of nf cells into the contiguous arrays.
  array_weights.assign(cells, 0.0);
  array_masks.assign(cells, static_cast<char>(FMaskAll));
  detail::SetRows(array_weights, index_weights, nt, nf);
  detail::SetRows(array_masks, index_masks, nt, nf);
  KOH_ASSERT(static_cast<int>(index_weights.size()) == nt, "index_weights != nil");
  KOH_ASSERT(static_cast<int>(index_masks.size()) == nt, "index_masks != nil");
  KOH_ASSERT(array_weights.size() == cells, "array_weights != nil");
  numFrom = nf;
  numTo = nt;
}

TPrunedConnections::TPrunedConnections(CloneTag, TBasicNetwork* owner,
                                       const TPrunedConnections& source)
    : TBasicConnections(owner, source.fromLayer, source.toLayer),
      array_weights(source.array_weights),
      array_masks(source.array_masks),
      numFrom(source.numFrom),
      numTo(source.numTo) {
  // The copied vectors have new storage, so the row pointers are rebuilt to point into this block
  // rather than the source.
  detail::SetRows(array_weights, index_weights, numTo, numFrom);
  detail::SetRows(array_masks, index_masks, numTo, numFrom);
}

void TPrunedConnections::RandomizeWeights(double low, double high) {
  const std::size_t cells = array_weights.size();
  for (std::size_t i = 0; i < cells; ++i) {
    // Only arcs with the trainable bit are drawn; pruned arcs have flag 0 and keep weight 0.0.
    if ((array_masks[i] & FMaskTrainable) == 0) continue;
    array_weights[i] = low == high ? low : RandomWeight(low, high);
  }
}

// As the fully connected block, counting only arcs whose exists bit is set:
// a pruned arc leaves its row's sum untouched at that step.
void TPrunedConnections::Aggregate(double* netInput) {
  KOH_ASSERT(numFrom == FromCount() && numTo == ToCount(), "block shape matches its layers");
  const double* values = network->layers[fromLayer]->values.data();
  detail::NetInput(index_weights, values, numFrom, netInput, ExistingArcs{index_masks});
}

bool TPrunedConnections::IsValid(int from, int to) const {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  return (index_masks[to][from] & FMaskExists) != 0;
}

bool TPrunedConnections::IsTrainable(int from, int to) const {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  return (index_masks[to][from] & FMaskTrainable) != 0;
}

void TPrunedConnections::Prune(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  // The weight is zeroed too, so an Unprune starts the arc from 0.0.
  index_masks[to][from] = 0;
  index_weights[to][from] = 0.0;
}

void TPrunedConnections::Unprune(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  // An arc that already exists keeps its weight and flags.
  if (index_masks[to][from] & FMaskExists) return;
  index_masks[to][from] = FMaskAll;
  index_weights[to][from] = 0.0;
}

void TPrunedConnections::SetTrainable(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  // A pruned arc stays fully cleared; SetUntrainable below clears the bit whether or not the arc
  // exists.
  if (index_masks[to][from] & FMaskExists) index_masks[to][from] |= FMaskTrainable;
}

void TPrunedConnections::SetUntrainable(int from, int to) {
  CheckFrom(from, numFrom);
  CheckTo(to, numTo);
  index_masks[to][from] &= ~FMaskTrainable;
}

// Calls visit(f, t, flag) for the selected arcs of rows [t0, t1) and columns
// [f0, f1), rows outside. The flag is read before the visit, so a visitor may
// change it.
template <class Visit>
void TPrunedConnections::Walk(int mask, int t0, int t1, int f0, int f1, Visit visit) {
  const char s = Selector(mask);
  for (int t = t0; t < t1; ++t)
    for (int f = f0; f < f1; ++f) {
      const char flag = index_masks[t][f];
      if (Selected(flag, s)) visit(f, t, flag);
    }
}

void TPrunedConnections::IterateIn(TIterateObj* v, int to, int mask) {
  CheckTo(to, numTo);
  Prepare(v);
  v->toNeuron = to;
  // The weight pointer aims into the block's storage and stays valid only until a Resize reshapes
  // it.
  Walk(mask, to, to + 1, 0, numFrom, [&](int f, int t, char flag) {
    v->trainable = (flag & FMaskTrainable) != 0;
    v->fromNeuron = f;
    v->weight = &index_weights[t][f];
    v->Process();
  });
}

void TPrunedConnections::IterateOut(TIterateObj* v, int from, int mask) {
  CheckFrom(from, numFrom);
  Prepare(v);
  v->fromNeuron = from;
  Walk(mask, 0, numTo, from, from + 1, [&](int f, int t, char flag) {
    v->trainable = (flag & FMaskTrainable) != 0;
    v->toNeuron = t;
    v->weight = &index_weights[t][f];
    v->Process();
  });
}

void TPrunedConnections::Iterate(TIterateObj* v, int mask) {
  Prepare(v);
  Walk(mask, 0, numTo, 0, numFrom, [&](int f, int t, char flag) {
    v->trainable = (flag & FMaskTrainable) != 0;
    v->toNeuron = t;
    v->fromNeuron = f;
    v->weight = &index_weights[t][f];
    v->Process();
  });
}

// The arcs `mask` selects in Iterate order, with their trainable bit.
template <class Visit>
void TPrunedConnections::SelectedInOrder(int mask, Visit visit) {
  Walk(mask, 0, numTo, 0, numFrom,
       [&](int f, int t, char flag) { visit(f, t, (flag & FMaskTrainable) != 0); });
}

void TPrunedConnections::Iterate2(TIterateObj2* v, TBasicNetwork* second, int mask) {
  // The arcs this block's own flags select, in Iterate order, drive the step over the networks.
  detail::VisitInStep(*this, v, second, [this, mask](auto visit) { SelectedInOrder(mask, visit); });
}

void TPrunedConnections::Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third,
                                  int mask) {
  detail::VisitInStep(*this, v, second, third,
                      [this, mask](auto visit) { SelectedInOrder(mask, visit); });
}

const char* TPrunedConnections::GetConnectionsNType() const {
  return "Pruneable";
}

void TPrunedConnections::Destroy() {
  // The object is gone after this call; no member may be touched and the pointer must not be used.
  delete this;
}

TBasicConnections* TPrunedConnections::Clone(TBasicNetwork* owner) const {
  TPrunedConnections* x = new TPrunedConnections(CloneTag{}, owner, *this);
  KOH_ASSERT(x != nullptr, "x!=nil");
  KOH_ASSERT(static_cast<int>(x->index_weights.size()) == numTo, "x -> index_weights != nil");
  KOH_ASSERT(static_cast<int>(x->index_masks.size()) == numTo, "x -> index_masks != nil");
  KOH_ASSERT(x->array_weights.size() == array_weights.size(), "x -> array_weights != nil");
  KOH_ASSERT(x->array_masks.size() == array_masks.size(), "x -> array_masks != nil");
  return x;
}

void TPrunedConnections::Resize(int pos, int delta, bool fromSide, double low, double high,
                                bool attached) {
  using detail::Edit;
  using detail::Plan;
  // kRows changes only the to-side, kColumns only the from-side, and kBoth changes both at pos by
  // delta. For example, numFrom 3, numTo 2, kColumns, pos 1, delta +1 gives newFrom 4 and newTo 2.
  const Plan plan = detail::PlanReshape(*this, numFrom, numTo, fromSide, pos, delta);
  if (plan == Plan::kNothing) return;
  const Edit none;
  const Edit edit{pos, delta};
  const Edit rows = plan == Plan::kColumns ? none : edit;
  const Edit cols = plan == Plan::kRows ? none : edit;
  const int newFrom = numFrom + (plan == Plan::kRows ? 0 : delta);
  const int newTo = numTo + (plan == Plan::kColumns ? 0 : delta);
  // Weights and flags move together; allocate both before changing either.
  std::vector<char> masks = array_masks;
  std::vector<char*> maskRows;
  // New cells get flag 0 and weight 0.0, so inserted arcs start pruned unless attached below.
  detail::Reshape(masks, maskRows, numFrom, newTo, newFrom, rows, cols, static_cast<char>(0));
  detail::Reshape(array_weights, index_weights, numFrom, newTo, newFrom, rows, cols, 0.0);
  array_masks.swap(masks);
  index_masks.swap(maskRows);
  numFrom = newFrom;
  numTo = newTo;
  // Removals and unattached insertions end here, leaving the new arcs pruned.
  if (delta < 0 || !attached) return;
  // The new arcs exist and are trainable, with one draw each: out of the new
  // from-neuron first (to-neurons ascending), then into the new to-neuron.
  auto attach = [&](int f, int t) {
    index_weights[t][f] = RandomWeight(low, high);
    index_masks[t][f] = FMaskAll;
  };
  if (plan != Plan::kRows)
    for (int t = 0; t < numTo; ++t) attach(pos, t);
  // Under kBoth the cell (pos, pos) was drawn in the first loop and is skipped here. With 3x3
  // after inserting at 1, that makes 3 + 2 = 5 draws.
  if (plan != Plan::kColumns)
    for (int f = 0; f < numFrom; ++f)
      if (plan != Plan::kBoth || f != pos) attach(f, pos);
}

void TPrunedConnections::RemoveFromNeuron(int pos) {
  // The range is unused because a removal attaches nothing.
  Resize(pos, -1, true, 0.0, 0.0, false);
}

void TPrunedConnections::RemoveToNeuron(int pos) {
  Resize(pos, -1, false, 0.0, 0.0, false);
}

void TPrunedConnections::InsertFromNeuron(int pos, double low, double high, bool attached) {
  Resize(pos, +1, true, low, high, attached);
}

void TPrunedConnections::InsertToNeuron(int pos, double low, double high, bool attached) {
  Resize(pos, +1, false, low, high, attached);
}

}  // namespace kohport
