/*
 * Implements the defaults shared by all connection blocks, and the empty block. Most defaults
 * build one visitor, pass it to the subclass's Iterate or IterateIn, and read the visitor's count
 * or sum back, so a subclass mainly supplies iteration and storage. Per-arc and structural edits
 * refuse in the base. TEmptyConnections answers every query with zero or nothing and treats
 * structural calls as no-ops.
 */
#include "NeuralNets/TBasicConnections.h"

#include <climits>
#include <cstdlib>

#include "NeuralNets/TBasicNetwork.h"
#include "common/Assert.h"

namespace kohport {

// r % 32767 lies in 0..32766, so step runs over [0, 32766/32767] and the result can equal low but
// stays just below high. For example, low = -1, high = 1 and r = 0 give -1.
double RandomWeight(double low, double high) {
  const int r = std::rand();
  const long double step = static_cast<long double>(r % 32767) / 32767.0L;
  return static_cast<double>(static_cast<long double>(low) +
                             step * (static_cast<long double>(high) - low));
}

// ---------------------------------------------------------------------------
// Block interface and its defaults

TBasicConnections::TBasicConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : network(network), fromLayer(fromLayer), toLayer(toLayer) {}

// Counts above INT_MAX are rejected first, which keeps the product inside long long, so the last
// test cannot overflow. For example, 46340 x 46340 = 2147395600 fits, while 46341 x 46341 =
// 2147488281 does not.
bool TBasicConnections::SizeFits(long long numFrom, long long numTo) noexcept {
  if (numFrom < 0 || numTo < 0) return false;
  if (numFrom > INT_MAX || numTo > INT_MAX) return false;
  return numFrom * numTo <= INT_MAX;
}

int TBasicConnections::FromCount() const {
  return network->layers[fromLayer]->numNeurons;
}

int TBasicConnections::ToCount() const {
  return network->layers[toLayer]->numNeurons;
}

void TBasicConnections::Prepare(TIterateObj* v) {
  v->Prepare(network->layers[fromLayer].get(), network->layers[toLayer].get());
  v->conn = this;
}

bool TBasicConnections::IsConnected() const {
  return true;
}

// The visitor tallies each arc the mask selects. GetWeights and SetWeights walk the same Iterate
// order with the same mask, so the three agree on which arcs are counted and in what order.
int TBasicConnections::GetNumWeights(int mask) {
  TIterateObjGetNumWeights v;
  Iterate(&v, mask);
  return v.count;
}

int TBasicConnections::GetWeights(double* dst, int mask) {
  TIterateObjGetWeights v;
  v.dst = dst;
  Iterate(&v, mask);
  return v.count;
}

int TBasicConnections::SetWeights(const double* src, int mask) {
  TIterateObjSetWeights v;
  v.src = src;
  Iterate(&v, mask);
  return v.count;
}

void TBasicConnections::RandomizeWeights(double low, double high) {
  TIterateObjRandomize v;
  v.low = low;
  v.high = high;
  Iterate(&v, 0);
}

// Each to-neuron gets a fresh visitor whose sum starts at 0.0 and covers only existing arcs. The
// sum is added rather than assigned, so the caller must seed netInput first, with inputs or zeros.
void TBasicConnections::Aggregate(double* netInput) {
  const int count = ToCount();
  for (int t = 0; t < count; ++t) {
    TIterateObjAggregate v;
    v.sum = 0.0;
    IterateIn(&v, t, FMaskExists);
    netInput[t] += v.sum;
  }
}

bool TBasicConnections::IsTrainable(int from, int to) const {
  return IsValid(from, to);
}

void TBasicConnections::Prune(int, int) {
  KOH_REFUSE();
}
void TBasicConnections::Unprune(int, int) {
  KOH_REFUSE();
}
void TBasicConnections::SetTrainable(int, int) {
  KOH_REFUSE();
}
void TBasicConnections::SetUntrainable(int, int) {
  KOH_REFUSE();
}

char TBasicConnections::GetFlags(int, int) const {
  return FMaskAll;
}

// Only the value is checked and nothing is stored, so GetFlags still answers FMaskAll after
// FMaskExists has been accepted.
void TBasicConnections::SetFlags(int, int, char val) {
  KOH_ASSERT((val == FMaskAll) || (val == FMaskExists), "(val==FMaskAll) || (val==FMaskExists)");
}

void TBasicConnections::InsertFromNeuron(int, double, double, bool) {
  KOH_REFUSE();
}
void TBasicConnections::InsertToNeuron(int, double, double, bool) {
  KOH_REFUSE();
}

// n comes from the same FMaskExists selection that Iterate then walks, so the buffer has one byte
// per visited arc. A block with no arcs still allocates one byte, so the returned pointer is
// non-null.
std::unique_ptr<char[]> TBasicConnections::GetAllFlags() {
  const int n = GetNumWeights(FMaskExists);
  std::unique_ptr<char[]> flags(new char[n > 0 ? n : 1]);
  TIterateObjGetFlags v(flags.get());
  Iterate(&v, FMaskExists);
  return flags;
}

void TBasicConnections::SetAllFlags(const char* flags) {
  TIterateObjSetFlags v(flags);
  Iterate(&v, FMaskExists);
}

void TBasicConnections::SetAllUntrainable() {
  TIterateObjAllUntrainable v;
  Iterate(&v, FMaskExists);
}

// ---------------------------------------------------------------------------
// Empty block

TEmptyConnections::TEmptyConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : TBasicConnections(network, fromLayer, toLayer) {}

// Because this answers false, TBasicNetwork::Connect replaces an empty block instead of keeping
// it.
bool TEmptyConnections::IsConnected() const {
  return false;
}
bool TEmptyConnections::IsValid(int, int) const {
  return false;
}
int TEmptyConnections::GetNumWeights(int) {
  return 0;
}
int TEmptyConnections::GetWeights(double*, int) {
  return 0;
}
int TEmptyConnections::SetWeights(const double*, int) {
  return 0;
}
void TEmptyConnections::RandomizeWeights(double, double) {}

double* TEmptyConnections::GetWeightPtr(int, int) {
  KOH_REFUSE();
}

void TEmptyConnections::Aggregate(double*) {}
void TEmptyConnections::IterateIn(TIterateObj*, int, int) {}
void TEmptyConnections::IterateOut(TIterateObj*, int, int) {}
void TEmptyConnections::Iterate(TIterateObj*, int) {}
void TEmptyConnections::Iterate2(TIterateObj2*, TBasicNetwork*, int) {}
void TEmptyConnections::Iterate3(TIterateObj3*, TBasicNetwork*, TBasicNetwork*, int) {}

const char* TEmptyConnections::GetConnectionsNType() const {
  return "Empty";
}

void TEmptyConnections::Destroy() {
  delete this;
}

TBasicConnections* TEmptyConnections::Clone(TBasicNetwork* owner) const {
  TEmptyConnections* x = new TEmptyConnections(owner, fromLayer, toLayer);
  KOH_ASSERT(x != nullptr, "x!=NULL");
  return x;
}

// With no storage there is nothing to reshape, so these accept the calls that the base
// InsertFromNeuron and InsertToNeuron refuse.
void TEmptyConnections::RemoveFromNeuron(int) {}
void TEmptyConnections::RemoveToNeuron(int) {}
void TEmptyConnections::InsertFromNeuron(int, double, double, bool) {}
void TEmptyConnections::InsertToNeuron(int, double, double, bool) {}

}  // namespace kohport
