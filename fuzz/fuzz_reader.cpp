// Reads any input as a network description under lowered limits, or with
// the argument --default-limits under the reader's defaults, which a run
// with libFuzzer's -malloc_limit_mb and -rss_limit_mb turns into a search
// for files whose declarations the defaults let through to a large
// allocation. A refusal
// must be a FileTools::Error naming the input stream, with a one-line
// message; an accepted network must be whole, within the limits, and safe
// to use: every layer made, every block the size of its layers, every
// function registered and every gain function on neurons with a gain.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "FileHandler/ParseTools.h"
#include "FuzzCommon.h"
#include "NeuralNets/MapBuilder.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "NeuralNets/TPrunedConnections.h"

namespace {

using namespace kohport;
using kohport::fuzz::Require;

bool defaultLimits = false;

// The shared lowered limits, or the reader's defaults with --default-limits.
ReaderLimits HarnessLimits() {
  return defaultLimits ? ReaderLimits{} : kohport::fuzz::FuzzLimits();
}

bool Registered(const TFnRegistry& registry, TActFunction fn) {
  for (int i = 0; i < registry.GetCount(); ++i) {
    if (registry.GetEntry(i).fn == fn) return true;
  }
  return false;
}

void CheckNetwork(TBasicNetwork& net, const ReaderLimits& limits) {
  const int n = net.numLayers;
  Require(n >= 1 && n <= limits.maxLayers);
  Require(static_cast<int>(net.layers.size()) == n);
  Require(net.inLayer >= 0 && net.inLayer < n && net.outLayer >= 0 && net.outLayer < n);
  std::int64_t neurons = 0;
  for (int i = 0; i < n; ++i) {
    TBasicLayer* layer = net.layers[i].get();
    Require(layer != nullptr && layer->layerNum == i && layer->network == &net);
    Require(layer->numNeurons >= 0 && layer->numNeurons <= limits.maxLayerNeurons);
    neurons += layer->numNeurons;
    const TActFunction shared = layer->GetActFunction();
    Require(shared == nullptr || Registered(*net.fnRegistry, shared));
    for (int k = 0; k < layer->numNeurons; ++k) {
      TBasicNeuron* neuron = layer->GetNeuron(k);
      Require(neuron->index == k && neuron->layer == layer);
      Require(Registered(*net.fnRegistry, neuron->GetActFunction()));
      Require(!IsGainFunction(neuron->GetActFunction()) || neuron->AsGainNeuron() != nullptr);
    }
  }
  Require(neurons <= limits.maxNeurons);
  Require(net.GetNumNeurons() == neurons);

  std::int64_t arcs = 0;
  for (int to = 0; to < n; ++to) {
    for (int from = 0; from < n; ++from) {
      TBasicConnections& block = NetworkBlock(net, from, to);
      Require(block.fromLayer == from && block.toLayer == to && block.network == &net);
      if (!block.IsConnected()) continue;
      const int nFrom = net.layers[from]->numNeurons;
      const int nTo = net.layers[to]->numNeurons;
      arcs += std::int64_t{nFrom} * nTo;
      if (auto* full = dynamic_cast<TConnectedConnections*>(&block)) {
        Require(full->GetStoredFrom() == nFrom && full->GetStoredTo() == nTo);
        Require(block.GetNumWeights(FMaskAll) == nFrom * nTo);
      } else {
        auto* pruned = dynamic_cast<TPrunedConnections*>(&block);
        Require(pruned != nullptr);
        Require(pruned->GetStoredFrom() == nFrom && pruned->GetStoredTo() == nTo);
        Require(block.GetNumWeights(FMaskExists) <= nFrom * nTo);
      }
    }
  }
  Require(arcs <= limits.maxArcs);
  Require(net.GetNumWeights(FMaskExists) <= arcs);

  if (auto* map = dynamic_cast<TKohonenNetwork*>(&net)) {
    Require(n == 3);
    const int d = map->GetNumDimensions();
    Require(d >= 0 && d <= limits.maxDimensions);
    for (int k = 0; k < d; ++k) Require(map->dimensions[k] >= 0);
  }
}

}  // namespace

// libFuzzer passes flags that start with "--" through untouched.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp((*argv)[i], "--default-limits") == 0) defaultLimits = true;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  static const ReaderLimits limits = HarnessLimits();
  FileTools tools;
  std::unique_ptr<TBasicNetwork> net;
  try {
    net = tools.ReadNetwork(in, nullptr, limits);
  } catch (const FileTools::Error& e) {
    Require(e.input == &in && e.output == nullptr);
    Require(!e.message.empty() && e.message.find('\n') == std::string::npos);
    return 0;
  }
  Require(net != nullptr);
  CheckNetwork(*net, limits);
  return 0;
}
