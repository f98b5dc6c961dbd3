// Labelling a map whose one unit wins rows of n distinct labels: the time per
// label must not grow with n (a label is found by hashing). LabelMap runs the
// whole path: rows, best matches, and each unit's label list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace {

void BM_AddDistinctLabels(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int k = 0; k < n; ++k) names.push_back("label " + std::to_string(k));
  for (auto _ : state) {
    kohport::TLabelList list;
    for (const std::string& name : names) list.AddLabel(name.c_str(), 1.0);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddDistinctLabels)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_LabelMapDistinctLabels(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int sizes[] = {1, 1};
  const kohport::TKohonenNetwork map(2, 2, sizes);
  kohport::Data rows(n, 2, 0, true);
  const double zero[] = {0.0, 0.0};
  for (int k = 0; k < n; ++k) {
    const kohport::TLabelList label(("label " + std::to_string(k)).c_str(), 1.0);
    rows.AppendRow(zero, nullptr, &label);
  }
  for (auto _ : state) {
    std::unique_ptr<kohport::Data> labelled = map.LabelMap(&rows, nullptr);
    benchmark::DoNotOptimize(labelled.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LabelMapDistinctLabels)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
