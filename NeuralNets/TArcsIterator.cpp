/*
 * Provides the base iterator's reserved slots, which refuse, its int conversion through IsValid,
 * and StartAt for both derived iterators, which forwards to a Start that does nothing in these
 * classes.
 */
#include "NeuralNets/TArcsIterator.h"

#include "NeuralNets/Neurons.h"
#include "common/Assert.h"

namespace kohport {

void* TArcsIterator::Reserved7() {
  KOH_REFUSE();
}

TArcsIterator::operator int() const {
  return IsValid() ? 1 : 0;
}

void* TArcsIterator::Reserved9() {
  KOH_REFUSE();
}

void* TArcsIterator::Reserved10() {
  KOH_REFUSE();
}

void TInAllArcsIterator::Start(int, int) {}

void TInAllArcsIterator::StartAt(const TBasicNeuron* neuron) {
  // Checked before the neuron's layer and index are read.
  KOH_ASSERT(neuron != nullptr, "neuron != NULL");
  Start(neuron->layerNum, neuron->index);
}

void TInLayerArcsIterator::Start(int, int, int) {}

void TInLayerArcsIterator::StartAt(const TBasicNeuron* neuron) {
  KOH_ASSERT(neuron != nullptr, "neuron != NULL");
  // StartAt always passes 0 as the from layer.
  Start(neuron->layerNum, neuron->index, 0);
}

}  // namespace kohport
