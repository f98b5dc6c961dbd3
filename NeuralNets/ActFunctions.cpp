/*
 * Activation functions that write a neuron's output through its output pointer, and a registry of
 * named functions. Each registry entry is allocated on its own and held in a vector of unique_ptr,
 * so growing the vector moves only the pointers. Lookups by name or by function scan from the
 * newest entry. Register refuses a duplicate name. FindOrAdd gives readers a slot to fill in.
 */
#include "NeuralNets/ActFunctions.h"

#include <cmath>

#include "NeuralNets/Neurons.h"
#include "common/Assert.h"
#include "common/StrCase.h"

namespace kohport {

void ActError(TBasicNeuron*, double) {
  KOH_REFUSE();
}
void ActNull(TBasicNeuron*, double) {
  KOH_REFUSE();
}

void ActBias(TBasicNeuron* neuron, double) {
  *neuron->output = 1.0;
}

void ActLinear(TBasicNeuron* neuron, double net) {
  *neuron->output = net;
}

// Because both comparisons fail for NaN, NaN falls to 0. For example, 0.3 gives 0.3 and 1.7 gives
// 1.
void ActSatLinear(TBasicNeuron* neuron, double net) {
  double out = 0.0;  // net <= 0 and a net that is not a number
  if (net >= 1.0) {
    out = 1.0;
  } else if (0.0 < net) {
    out = net;
  }
  *neuron->output = out;
}

void ActSigmoid(TBasicNeuron* neuron, double net) {
  // Below -500 the output is set to 1e-300 without calling exp. Otherwise it is 1/(1+e^-net), so
  // net 0 gives 0.5.
  if (net < -500.0) {
    *neuron->output = 1e-300;
    return;
  }
  const double e = std::exp(-net);
  *neuron->output = 1.0 / (e + 1.0);
}

void ActTanh(TBasicNeuron* neuron, double net) {
  *neuron->output = std::tanh(net);
}

namespace {
inline double GainOf(TBasicNeuron* neuron) {
  const TGainNeuron* g = neuron->AsGainNeuron();
  KOH_ASSERT(g != nullptr, "neuron->AsGainNeuron() != NULL");
  return g->gain;
}
}  // namespace

void ActLinearGain(TBasicNeuron* neuron, double net) {
  *neuron->output = GainOf(neuron) * net;
}

void ActSigmoidGain(TBasicNeuron* neuron, double net) {
  // The gain scales net before the exponential: with gain 2 and net 1, the output is 1/(1+e^-2),
  // about 0.881.
  const double e = std::exp(-GainOf(neuron) * net);
  *neuron->output = 1.0 / (1.0 + e);
}

void ActTanhGain(TBasicNeuron* neuron, double net) {
  *neuron->output = std::tanh(GainOf(neuron) * net);
}

bool IsGainFunction(TActFunction fn) noexcept {
  // The functions are compared by address, so the result does not depend on the names they are
  // registered under.
  return fn == ActLinearGain || fn == ActSigmoidGain || fn == ActTanhGain;
}

TFnRegistry::TFnRegistry() : capacity(16), count(0) {
  entries.reserve(static_cast<std::size_t>(capacity));
}

TFnRegistry::~TFnRegistry() = default;

void TFnRegistry::RegisterStandard() {
  Register(ActError, "error");
  Register(ActNull, "null");
  Register(ActBias, "bias");
  Register(ActLinear, "linear");
  Register(ActSatLinear, "saturated-linear");
  Register(ActSigmoid, "sigmoid");
  Register(ActTanh, "tanh");
  Register(ActLinearGain, "linear-gain");
  Register(ActSigmoidGain, "sigmoid-gain");
  Register(ActTanhGain, "tanh-gain");
}

TFnRegistryEntry* TFnRegistry::FindByName(const char* name) const noexcept {
  for (int i = count - 1; i >= 0; --i) {
    if (strcasecmp(name, entries[i]->name.c_str()) == 0) return entries[i].get();
  }
  return nullptr;
}

TFnRegistryEntry& TFnRegistry::Append(const char* name, TActFunction fn) {
  // Capacity doubles in step with the reserve: the 17th entry raises it from 16 to 32.
  if (count == capacity) {
    entries.reserve(2 * static_cast<std::size_t>(capacity));
    capacity *= 2;
  }
  // Only the pointers move when the slots grow; the entries stay in place.
  auto entry = std::make_unique<TFnRegistryEntry>();
  entry->name = name;
  entry->fn = fn;
  entries.push_back(std::move(entry));
  ++count;
  return *entries.back();
}

void TFnRegistry::Register(TActFunction fn, const char* name) {
  KOH_ASSERT(FindByName(name) == nullptr, "strcasecmp(p,pp->name)!=0");
  Append(name, fn);
}

TActFunction TFnRegistry::GetFunction(const char* name) const {
  const TFnRegistryEntry* e = FindByName(name);
  if (e == nullptr) KOH_REFUSE();
  return e->fn;
}

const char* TFnRegistry::GetFunctionName(TActFunction fn) const {
  // Register checks only names, so one function may be registered twice; the newest name is
  // returned. A FindOrAdd slot still holding null matches a null fn.
  for (int i = count - 1; i >= 0; --i) {
    if (entries[i]->fn == fn) return entries[i]->name.c_str();
  }
  KOH_REFUSE();
}

const TFnRegistryEntry* TFnRegistry::FindEntry(const char* name) const noexcept {
  return FindByName(name);
}

// A new slot holds null until the caller assigns through the reference. The reference stays valid
// because the entry itself never moves.
TActFunction& TFnRegistry::FindOrAdd(const char* name) {
  if (TFnRegistryEntry* e = FindByName(name)) return e->fn;
  return Append(name, nullptr).fn;
}

}  // namespace kohport
