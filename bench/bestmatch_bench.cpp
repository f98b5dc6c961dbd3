// Best match over data sets, on the maps recall sees:
//   uniform128  a 128 x 128 map of 64 inputs, random weights, random rows;
//   smooth128   the same size, weights varying slowly across the grid (as a
//               trained map's do), rows near random units with noise of 3 %
//               of the weight range;
//   iris        the bundled 6 x 6 iris map (4 inputs): rows spread uniformly
//               over the data's range, and the iris rows with 3 % noise;
//   uniform30 / smooth30  30 x 30 maps of 13 inputs, as above.
// For each: the definition loop (one unit at a time, one call per row),
// today's exact batch search ("exact", the widest kernel), the public
// BestMatchBatch, and the batch search forced onto each kernel, with the
// filter ("auto") and without ("exact"). Every benchmark checks its winners
// against the definition loop's (the run fails on a difference) and reports
// "x_def", the speed-up over the definition loop measured in this run, and
// for the filtered search the fractions of row-unit pairs whose approximate
// distance was computed over all inputs ("filtered"), whose exact sum was
// started ("exact") and finished ("finished"), and the fraction whose first
// inputs passed the first check of the pruning search ("prefixed").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NeuralNets/BestMatchKernels.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "legacy/OndKohonenFiler.h"

namespace kohport {
namespace {

using detail::MatchKernel;
using detail::MatchPath;

enum WorkloadId { kUniform128, kSmooth128, kIrisUniform, kIrisData, kUniform30, kSmooth30, kCount };

const char* const kNames[kCount] = {"uniform128", "smooth128", "iris_uniform",
                                    "iris_data",  "uniform30", "smooth30"};

struct Workload {
  std::unique_ptr<TKohonenNetwork> map;
  int n = 0;
  int units = 0;
  int rows = 0;
  std::vector<double> data;
  double* const* weights = nullptr;
  std::vector<int> expected;       // the definition loop's winners
  double definitionSeconds = 0.0;  // its processor time
};

std::unique_ptr<TKohonenNetwork> SquareMap(int side, int n) {
  const int sizes[2] = {side, side};
  return std::make_unique<TKohonenNetwork>(n, 2, sizes);
}

// Weights 0.5 + 0.35 sin(2 pi (a x + b y) / side + phase) per input, with a
// and b at most one period across the map: neighbouring units differ by
// about 2 % of the range.
void MakeSmooth(TKohonenNetwork& map, int side, int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> freq(-1.0, 1.0), phase(0.0, 6.283185307179586);
  double* const* w = map.priv_conns_index[2][1]->GetWeightRows();
  for (int j = 0; j < n; ++j) {
    const double a = freq(gen), b = freq(gen), p = phase(gen);
    for (int x = 0; x < side; ++x)
      for (int y = 0; y < side; ++y)
        w[x * side + y][j] = 0.5 + 0.35 * std::sin(6.283185307179586 * (a * x + b * y) / side + p);
  }
}

// Rows near random units: a unit's weights plus noise of `sigma`.
void RowsNearUnits(Workload& w, double sigma, std::mt19937& gen) {
  std::normal_distribution<double> noise(0.0, sigma);
  for (int r = 0; r < w.rows; ++r) {
    const double* unit = w.weights[gen() % w.units];
    for (int j = 0; j < w.n; ++j) w.data[r * w.n + j] = unit[j] + noise(gen);
  }
}

void RowsUniform(Workload& w, double low, double high, std::mt19937& gen) {
  std::uniform_real_distribution<double> uni(low, high);
  for (double& x : w.data) x = uni(gen);
}

int Definition(const Workload& w, const double* in) {
  int best = -1;
  double bestDist = 0.0;
  for (int i = 0; i < w.units; ++i) {
    double d = 0.0;
    for (int j = 0; j < w.n; ++j) {
      const double e = in[j] - w.weights[i][j];
      d = d + e * e;
    }
    if (best < 0 ? !std::isnan(d) : d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

Workload Build(int id) {
  Workload w;
  std::mt19937 gen(42 + id);
  std::unique_ptr<TOndKohFileInfo> info;
  switch (id) {
    case kUniform128:
    case kSmooth128:
      w.n = 64;
      w.map = SquareMap(128, w.n);
      w.rows = 5000;
      break;
    case kIrisUniform:
    case kIrisData:
      TOndKohonenFiler::LoadKohonen(KOHPORT_EXAMPLES "/iris_6x6.kmap", w.map, info);
      w.n = 4;
      w.rows = 200000;
      break;
    default:
      w.n = 13;
      w.map = SquareMap(30, w.n);
      w.rows = 20000;
  }
  w.units = w.map->layers[2]->numNeurons;
  w.weights = w.map->priv_conns_index[2][1]->GetWeightRows();
  w.data.resize(static_cast<std::size_t>(w.rows) * w.n);
  switch (id) {
    case kUniform128:
    case kUniform30:
      w.map->RandomizeWeights(0.0, 1.0);
      RowsUniform(w, 0.0, 1.0, gen);
      break;
    case kSmooth128:
      MakeSmooth(*w.map, 128, w.n, gen);
      RowsNearUnits(w, 0.03 * 0.7, gen);
      break;
    case kSmooth30:
      MakeSmooth(*w.map, 30, w.n, gen);
      RowsNearUnits(w, 0.03 * 0.7, gen);
      break;
    case kIrisUniform:
      RowsUniform(w, -2.5, 2.5, gen);
      break;
    default:
      RowsNearUnits(w, 0.03 * 5.0, gen);
  }
  return w;
}

Workload& Get(int id) {
  static std::map<int, Workload> built;
  auto it = built.find(id);
  if (it == built.end()) it = built.emplace(id, Build(id)).first;
  return it->second;
}

double Cpu() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Runs `match` (which fills winners) once per iteration; checks the winners
// and reports the speed-up over the definition loop.
template <typename Match>
void Measure(benchmark::State& state, Workload& w, Match match) {
  state.SetLabel(kNames[state.range(0)]);
  if (w.expected.empty()) {
    state.SkipWithError("run BM_Definition of this workload first");
    return;
  }
  std::vector<int> winners(w.rows, -1);
  double best = 1e300;
  for (auto _ : state) {
    const double start = Cpu();
    match(winners.data());
    best = std::min(best, Cpu() - start);
    benchmark::DoNotOptimize(winners.data());
  }
  if (winners != w.expected) {
    state.SkipWithError("winners differ from the definition loop");
    return;
  }
  state.counters["x_def"] = w.definitionSeconds / std::max(best, 1e-9);
  state.counters["ns_per_row"] = best / w.rows * 1e9;
}

void BM_Definition(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::vector<int> winners(w.rows);
  for (auto _ : state) {
    const double start = Cpu();
    for (int r = 0; r < w.rows; ++r) winners[r] = Definition(w, w.data.data() + r * w.n);
    w.definitionSeconds = Cpu() - start;
  }
  w.expected = winners;
  // On a shared machine a burst of load can slow one pass: two more passes
  // over a fifth of the rows, and the fastest pace of the three counts.
  for (int pass = 0; pass < 2; ++pass) {
    const double start = Cpu();
    for (int r = 0; r < w.rows / 5; ++r)
      benchmark::DoNotOptimize(Definition(w, w.data.data() + r * w.n));
    w.definitionSeconds = std::min(w.definitionSeconds, 5.0 * (Cpu() - start));
  }
  state.counters["ns_per_row"] = w.definitionSeconds / w.rows * 1e9;
}

// Today's batch search: every unit's exact sum, the widest kernel.
void BM_ExactWidest(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  Measure(state, w, [&](int* winners) {
    detail::BestMatchRows(detail::WidestMatchKernel(), w.weights, w.units, w.n, w.data.data(),
                          w.rows, w.n, winners, MatchPath::kExact);
  });
}

void BM_BestMatchBatch(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  Measure(state, w,
          [&](int* winners) { w.map->BestMatchBatch(w.data.data(), w.rows, w.n, winners); });
  state.SetLabel(std::string(kNames[state.range(0)]) + " " +
                 detail::MatchKernelName(detail::FastestMatchKernel()));
}

// The batch search forced onto one kernel: range(1) the kernel, range(2) 1
// for the filtered search, 0 for exact sums only.
void BM_Kernel(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  const auto kernel = static_cast<MatchKernel>(state.range(1));
  const MatchPath path = state.range(2) != 0 ? MatchPath::kAuto : MatchPath::kExact;
  if (!detail::MatchKernelSupported(kernel)) {
    state.SkipWithError("kernel not supported here");
    return;
  }
  detail::MatchStats stats;
  Measure(state, w, [&](int* winners) {
    stats = detail::MatchStats();
    detail::BestMatchRows(kernel, w.weights, w.units, w.n, w.data.data(), w.rows, w.n, winners,
                          path, &stats);
  });
  state.SetLabel(std::string(kNames[state.range(0)]) + " " + detail::MatchKernelName(kernel) +
                 (path == MatchPath::kAuto ? " auto" : " exact"));
  if (path == MatchPath::kAuto && stats.pairs > 0) {
    const double pairs = static_cast<double>(stats.pairs);
    state.counters["prefixed"] = stats.prefixed / pairs;
    state.counters["filtered"] = stats.filtered / pairs;
    state.counters["exact"] = stats.exactStarted / pairs;
    state.counters["finished"] = stats.exactFinished / pairs;
    state.counters["exact_rows"] = static_cast<double>(stats.exactRows);
  }
}

void AllWorkloads(benchmark::internal::Benchmark* b) {
  for (int id = 0; id < kCount; ++id) b->Arg(id);
}

void KernelsOnAllWorkloads(benchmark::internal::Benchmark* b) {
  for (int id = 0; id < kCount; ++id)
    for (MatchKernel k :
         {MatchKernel::kPortable, MatchKernel::kSse2, MatchKernel::kAvx2, MatchKernel::kAvx512})
      for (int filtered : {1, 0}) b->Args({id, static_cast<int>(k), filtered});
}

BENCHMARK(BM_Definition)->Apply(AllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExactWidest)->Apply(AllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BestMatchBatch)->Apply(AllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Kernel)->Apply(KernelsOnAllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kohport

BENCHMARK_MAIN();
