/*
 * Fills the visitor objects' context before a block walks them, and defines the Process step of
 * the standard visitors. Prepare records both layers' numbers, pointers and value arrays plus the
 * block between them. The two- and three-network variants do this per network through TakeSide and
 * require every block to be of the same kind. Each Process works from the fields the block set for
 * the current arc (fromNeuron, toNeuron, weight) and advances its own cursor or count.
 */
#include "NeuralNets/TIterateObj.h"

#include "NeuralNets/TBasicNetwork.h"
#include "common/Assert.h"

namespace kohport {

void TIterateObj::Prepare(TBasicLayer* from, TBasicLayer* to) {
  fromLayer = from->layerNum;
  toLayer = to->layerNum;
  fromLayerPtr = from;
  toLayerPtr = to;
  fromValues = from->values.data();
  toValues = to->values.data();
  conn = from->network->priv_conns_index[toLayer][fromLayer].get();
}

// The layers and the block all come from the given network's matrix at [to][from].
void TIterateObj::Prepare(TBasicNetwork* network, int from, int to) {
  Prepare(network->layers[from].get(), network->layers[to].get());
  conn = network->priv_conns_index[to][from].get();
}

TIterateObj2::TIterateObj2(TBasicNetwork* first, TBasicNetwork* second, int fromLayer, int toLayer,
                           int fromNeuron, int toNeuron) {
  Prepare(first, second, fromLayer, toLayer);
  this->fromNeuron = fromNeuron;
  this->toNeuron = toNeuron;
}

namespace {

// One network's side of a visit in step: the two layers, their values and the
// block between them.
void TakeSide(TBasicNetwork* net, int from, int to, TBasicLayer*& fromPtr, TBasicLayer*& toPtr,
              double*& fromValues, double*& toValues, TBasicConnections*& conn) {
  // Every network visited in step has the block's two layers.
  KOH_ASSERT(net != nullptr, "network != NULL");
  KOH_ASSERT(from >= 0 && from < net->numLayers && to >= 0 && to < net->numLayers,
             "fromLayer<numLayers && toLayer<numLayers in every network");
  KOH_ASSERT(net->layers[from] != nullptr && net->layers[to] != nullptr,
             "layers[fromLayer] != NULL && layers[toLayer] != NULL");
  fromPtr = net->layers[from].get();
  toPtr = net->layers[to].get();
  fromValues = fromPtr->values.data();
  toValues = toPtr->values.data();
  conn = net->priv_conns_index[to][from].get();
}

}  // namespace

void TIterateObj2::Prepare(TBasicNetwork* first, TBasicNetwork* second, int from, int to) {
  fromLayer = from;
  toLayer = to;
  TakeSide(first, from, to, fromLayerPtr1, toLayerPtr1, fromValues1, toValues1, conn1);
  TakeSide(second, from, to, fromLayerPtr2, toLayerPtr2, fromValues2, toValues2, conn2);
  // The kind check compares the returned pointers, not their text. A type that returns one literal
  // from one function, as the fully connected block does, passes against itself.
  KOH_ASSERT(conn1->GetConnectionsNType() == conn2->GetConnectionsNType(),
             "conn1 -> GetConnectionsNType() == conn2 -> GetConnectionsNType()");
}

TIterateObj3::TIterateObj3(TBasicNetwork* first, TBasicNetwork* second, TBasicNetwork* third,
                           int fromLayer, int toLayer, int fromNeuron, int toNeuron) {
  Prepare(first, second, third, fromLayer, toLayer);
  this->fromNeuron = fromNeuron;
  this->toNeuron = toNeuron;
}

void TIterateObj3::Prepare(TBasicNetwork* first, TBasicNetwork* second, TBasicNetwork* third,
                           int from, int to) {
  fromLayer = from;
  toLayer = to;
  TakeSide(first, from, to, fromLayerPtr1, toLayerPtr1, fromValues1, toValues1, conn1);
  TakeSide(second, from, to, fromLayerPtr2, toLayerPtr2, fromValues2, toValues2, conn2);
  TakeSide(third, from, to, fromLayerPtr3, toLayerPtr3, fromValues3, toValues3, conn3);
  KOH_ASSERT(conn1->GetConnectionsNType() == conn2->GetConnectionsNType(),
             "conn1 -> GetConnectionsNType() == conn2 -> GetConnectionsNType()");
  KOH_ASSERT(conn1->GetConnectionsNType() == conn3->GetConnectionsNType(),
             "conn1 -> GetConnectionsNType() == conn3 -> GetConnectionsNType()");
}

void TIterateObjAggregate::Process() {
  // Adds one arc's contribution; for example, a value of 0.5 and a weight of 2 add 1.0 to sum.
  sum += fromValues[fromNeuron] * *weight;
}

void TIterateObjGetWeights::Process() {
  // dst and count advance together, so count equals the number of weights written.
  ++count;
  *dst++ = *weight;
}

void TIterateObjSetWeights::Process() {
  ++count;
  *weight = *src++;
}

void TIterateObjRandomize::Process() {
  *weight = low == high ? low : RandomWeight(low, high);
}

void TIterateObjGetFlags::Process() {
  // flags is indexed by the running count, so it fills in the block's visit order, which is the
  // order TIterateObjSetFlags reads it back.
  flags[count] = conn->GetFlags(fromNeuron, toNeuron);
  ++count;
}

void TIterateObjSetFlags::Process() {
  conn->SetFlags(fromNeuron, toNeuron, flags[count]);
  ++count;
}

void TIterateObjAllUntrainable::Process() {
  // Each visited arc is marked untrainable through its block, so the visit's mask decides which
  // arcs are affected.
  conn->SetUntrainable(fromNeuron, toNeuron);
}

}  // namespace kohport
