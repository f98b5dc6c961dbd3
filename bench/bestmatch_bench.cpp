// Best match over data sets, on the maps recall sees:
//   uniform128  a 128 x 128 map of 64 inputs, random weights, random rows;
//   smooth128   the same size, weights varying slowly across the grid (as a
//               trained map's do), rows near random units with noise of 3 %
//               of the weight range;
//   iris        the bundled 6 x 6 iris map (4 inputs): rows spread uniformly
//               over the data's range, and the iris rows with 3 % noise;
//   uniform30 / smooth30  30 x 30 maps of 13 inputs, as above;
//   real maps, each matched with the rows of the data set it was trained on
//   (bench/data: UCI data sets as scikit-learn ships them):
//     wine10      10 x 10, scaled wine (178 rows, 13 inputs), trained by R
//                 kohonen (bench/data/train_maps.R);
//     breast12    12 x 12, scaled breast_cancer (569 rows, 30 inputs), R;
//     digits10    10 x 10, digits (1797 rows, 64 inputs), R;
//     breast40    40 x 40, scaled breast_cancer, trained here;
//     digits40 / digits64  40 x 40 and 64 x 64 on digits, trained here.
//   The maps trained here come from a batch training of 20 epochs (every
//   unit starts at a random row; a Gaussian neighbourhood shrinking from a
//   quarter of the side to half a unit). KOHPORT_BENCH_MAPS names a folder
//   of maps trained elsewhere (train_maps.R ... large) to use instead.
// For each: the definition loop (one unit at a time, one call per row),
// today's exact batch search ("exact", the widest kernel), the public
// BestMatchBatch, and the batch search forced onto each kernel (told the
// grid's columns, as BestMatchBatch tells it), with the filter ("auto") and
// without ("exact"). Every benchmark checks its winners
// against the definition loop's (the run fails on a difference) and reports
// "x_def", the speed-up over the definition loop measured in this run, and
// for the filtered search the fractions of row-unit pairs whose approximate
// distance was computed over all inputs ("filtered"), whose exact sum was
// started ("exact") and finished ("finished"), and the fraction whose first
// inputs passed the first check of the pruning search ("prefixed").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "NeuralNets/BestMatchKernels.h"
#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/MapBuilder.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "legacy/OndKohonenFiler.h"

namespace kohport {
namespace {

using detail::MatchKernel;
using detail::MatchPath;

enum WorkloadId {
  kUniform128,
  kSmooth128,
  kIrisUniform,
  kIrisData,
  kUniform30,
  kSmooth30,
  kWine10,
  kBreast12,
  kDigits10,
  kBreast40,
  kDigits40,
  kDigits64,
  kCount
};

const char* const kNames[kCount] = {"uniform128", "smooth128", "iris_uniform", "iris_data",
                                    "uniform30",  "smooth30",  "wine10",       "breast12",
                                    "digits10",   "breast40",  "digits40",     "digits64"};

// A real map: its data set, grid, whether the data is scaled (as R's
// scale() does), and the file of an R-trained map (empty: trained here).
struct RealMap {
  const char* data;
  int x, y;
  bool scaled;
  const char* codes;
};

const RealMap kReal[] = {{"wine", 10, 10, true, "wine_10x10_codes.csv"},
                         {"breast_cancer", 12, 12, true, "breast_cancer_12x12_codes.csv"},
                         {"digits", 10, 10, false, "digits_10x10_codes.csv"},
                         {"breast_cancer", 40, 40, true, ""},
                         {"digits", 40, 40, false, ""},
                         {"digits", 64, 64, false, ""}};

struct Workload {
  std::unique_ptr<TKohonenNetwork> map;
  int n = 0;
  int units = 0;
  int rows = 0;
  std::vector<double> data;
  double* const* weights = nullptr;
  int reps = 1;                    // passes per timing (small workloads)
  std::vector<int> expected;       // the definition loop's winners
  double definitionSeconds = 0.0;  // its processor time per pass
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
  double* const* w = kohport::MapWeightRows(map);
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

// The numbers of a comma-separated file, one row per line; lines starting
// with '#' are comments.
std::vector<std::vector<double>> ReadRows(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> row;
    const char* p = line.c_str();
    while (*p != '\0') {
      char* end = nullptr;
      row.push_back(std::strtod(p, &end));
      if (end == p) throw std::runtime_error("not a number in " + path);
      p = *end == ',' ? end + 1 : end;
    }
    rows.push_back(row);
  }
  return rows;
}

// Each column less its mean, over its standard deviation (n - 1), as R's
// scale() does.
void Scale(std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.front().size();
  for (std::size_t j = 0; j < n; ++j) {
    double mean = 0.0, ss = 0.0;
    for (const auto& r : rows) mean += r[j];
    mean /= static_cast<double>(rows.size());
    for (const auto& r : rows) ss += (r[j] - mean) * (r[j] - mean);
    const double sd = std::sqrt(ss / static_cast<double>(rows.size() - 1));
    for (auto& r : rows) r[j] = sd > 0.0 ? (r[j] - mean) / sd : 0.0;
  }
}

// Gaussian smoothing of `values` (units x n, on an X x Y grid, unit x * Y +
// y) along both grid directions, cut at 3 sigma.
void Smooth(std::vector<double>& values, int X, int Y, int n, double sigma) {
  const int reach = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> kernel(2 * reach + 1);
  for (int d = -reach; d <= reach; ++d)
    kernel[d + reach] = std::exp(-0.5 * d * d / (sigma * sigma));
  std::vector<double> out(values.size());
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(out.begin(), out.end(), 0.0);
    for (int x = 0; x < X; ++x)
      for (int y = 0; y < Y; ++y) {
        double* to = &out[static_cast<std::size_t>(x * Y + y) * n];
        for (int d = -reach; d <= reach; ++d) {
          const int xs = pass == 0 ? x + d : x, ys = pass == 0 ? y : y + d;
          if (xs < 0 || xs >= X || ys < 0 || ys >= Y) continue;
          const double* from = &values[static_cast<std::size_t>(xs * Y + ys) * n];
          for (int j = 0; j < n; ++j) to[j] += kernel[d + reach] * from[j];
        }
      }
    values.swap(out);
  }
}

// One epoch of batch training: every row's winner (from its winner of the
// last epoch, when `guided`), then every unit the neighbourhood-weighted
// mean of the rows.
void TrainEpoch(Workload& w, int X, int Y, double sigma, std::vector<int>& winners, bool guided) {
#if defined(KOHPORT_BENCH_BEFORE)
  static_cast<void>(guided);
  w.map->BestMatchBatch(w.data.data(), w.rows, w.n, winners.data());
#else
  w.map->BestMatchBatchFrom(w.data.data(), w.rows, w.n, guided ? winners.data() : nullptr,
                            winners.data());
#endif
  std::vector<double> sums(static_cast<std::size_t>(w.units) * w.n, 0.0);
  std::vector<double> counts(w.units, 0.0);
  for (int r = 0; r < w.rows; ++r) {
    counts[winners[r]] += 1.0;
    for (int j = 0; j < w.n; ++j)
      sums[static_cast<std::size_t>(winners[r]) * w.n + j] += w.data[r * w.n + j];
  }
  Smooth(sums, X, Y, w.n, sigma);
  Smooth(counts, X, Y, 1, sigma);
  for (int u = 0; u < w.units; ++u)
    if (counts[u] > 1e-9)
      for (int j = 0; j < w.n; ++j)
        w.weights[u][j] = sums[static_cast<std::size_t>(u) * w.n + j] / counts[u];
}

constexpr int kEpochs = 20;

double Sigma(int epoch, int X, int Y) {
  const double first = std::max(X, Y) / 4.0, last = 0.5;
  return first + (last - first) * epoch / (kEpochs - 1);
}

void Train(Workload& w, int X, int Y, std::mt19937& gen) {
  for (int u = 0; u < w.units; ++u) {
    const double* row = &w.data[static_cast<std::size_t>(gen() % w.rows) * w.n];
    std::copy(row, row + w.n, w.weights[u]);
  }
  std::vector<int> winners(w.rows, -1);
  for (int e = 0; e < kEpochs; ++e) TrainEpoch(w, X, Y, Sigma(e, X, Y), winners, false);
}

void BuildReal(Workload& w, const RealMap& real, std::mt19937& gen) {
  std::vector<std::vector<double>> rows =
      ReadRows(std::string(KOHPORT_BENCH_DATA "/") + real.data + ".csv");
  if (real.scaled) Scale(rows);
  w.n = static_cast<int>(rows.front().size());
  w.rows = static_cast<int>(rows.size());
  for (const auto& r : rows) w.data.insert(w.data.end(), r.begin(), r.end());
  const int sizes[2] = {real.x, real.y};
  w.map = std::make_unique<TKohonenNetwork>(w.n, 2, sizes);
  w.units = real.x * real.y;
  w.weights = kohport::MapWeightRows(*w.map);
  std::string codes = real.codes;
  const char* elsewhere = std::getenv("KOHPORT_BENCH_MAPS");
  if (codes.empty() && elsewhere != nullptr) {
    char name[128];
    std::snprintf(name, sizeof name, "%s/%s_%dx%d_codes.csv", elsewhere, real.data, real.x, real.y);
    if (std::ifstream(name)) codes = name;
  } else if (!codes.empty()) {
    codes = std::string(KOHPORT_BENCH_DATA "/") + codes;
  }
  if (codes.empty()) {
    Train(w, real.x, real.y, gen);
    return;
  }
  const std::vector<std::vector<double>> units = ReadRows(codes);
  if (static_cast<int>(units.size()) != w.units)
    throw std::runtime_error("wrong unit count in " + codes);
  for (int u = 0; u < w.units; ++u) std::copy(units[u].begin(), units[u].end(), w.weights[u]);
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
  if (id >= kWine10) {
    BuildReal(w, kReal[id - kWine10], gen);
  } else {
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
    w.weights = kohport::MapWeightRows(*w.map);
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
  }
  // Small workloads are timed over several passes.
  const double work = static_cast<double>(w.rows) * w.units * w.n;
  w.reps = static_cast<int>(std::max(1.0, std::min(1000.0, 2e8 / work)));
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
double Measure(benchmark::State& state, Workload& w, Match match) {
  state.SetLabel(kNames[state.range(0)]);
  if (w.expected.empty()) {
    state.SkipWithError("run BM_Definition of this workload first");
    return 0.0;
  }
  std::vector<int> winners(w.rows, -1);
  double best = 1e300;
  for (auto _ : state) {
    const double start = Cpu();
    for (int k = 0; k < w.reps; ++k) match(winners.data());
    best = std::min(best, (Cpu() - start) / w.reps);
    benchmark::DoNotOptimize(winners.data());
  }
  if (winners != w.expected) {
    state.SkipWithError("winners differ from the definition loop");
    return 0.0;
  }
  state.counters["x_def"] = w.definitionSeconds / std::max(best, 1e-9);
  state.counters["ns_per_row"] = best / w.rows * 1e9;
  return best;
}

void BM_Definition(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::vector<int> winners(w.rows);
  for (auto _ : state) {
    const double start = Cpu();
    for (int k = 0; k < w.reps; ++k)
      for (int r = 0; r < w.rows; ++r) winners[r] = Definition(w, w.data.data() + r * w.n);
    w.definitionSeconds = (Cpu() - start) / w.reps;
  }
  w.expected = winners;
  // On a shared machine a burst of load can slow one pass: two more passes
  // over a fifth of the rows, and the fastest pace of the three counts.
  const int fifth = std::max(1, w.rows / 5);
  for (int pass = 0; pass < 2; ++pass) {
    const double start = Cpu();
    for (int k = 0; k < w.reps; ++k)
      for (int r = 0; r < fifth; ++r)
        benchmark::DoNotOptimize(Definition(w, w.data.data() + r * w.n));
    w.definitionSeconds = std::min(w.definitionSeconds, (Cpu() - start) / w.reps * w.rows / fifth);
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
    detail::MatchOptions options;
    options.path = path;
    options.stats = &stats;
    options.columns = detail::MatchColumns(*w.map);
    detail::BestMatchRows(kernel, w.weights, w.units, w.n, w.data.data(), w.rows, w.n, winners,
                          options);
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
    state.counters["skipped"] = stats.skipped / pairs;
  }
}

// The quality measures' matching (best and second-best unit), with
// "x_batch": its time over BestMatchBatch's, the two timed in turn five
// times and the fastest of each taken, so that the ratio does not depend on
// how busy the machine was when BM_BestMatchBatch ran.
void BM_BestTwo(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  std::vector<int> second(w.rows);
  const auto two = [&](int* winners) {
    BestTwoMatchBatch(*w.map, w.data.data(), w.rows, w.n, winners, second.data());
  };
  const auto one = [&](int* winners) {
    w.map->BestMatchBatch(w.data.data(), w.rows, w.n, winners);
  };
  if (Measure(state, w, two) <= 0.0) return;
  std::vector<int> winners(w.rows);
  double fastest[2] = {1e300, 1e300};
  for (int turn = 0; turn < 10; ++turn) {
    const double start = Cpu();
    for (int k = 0; k < w.reps; ++k) {
      if (turn % 2 == 0)
        two(winners.data());
      else
        one(winners.data());
    }
    fastest[turn % 2] = std::min(fastest[turn % 2], (Cpu() - start) / w.reps);
  }
  state.counters["x_batch"] = fastest[0] / std::max(fastest[1], 1e-9);
  // The filtered search's shares, from one more call outside the timing.
  detail::MatchStats stats;
  detail::MatchOptions options;
  options.stats = &stats;
  options.columns = detail::MatchColumns(*w.map);
  std::vector<int> best(w.rows);
  if (detail::BestTwoRows(detail::WidestMatchKernel(), w.weights, w.units, w.n, w.data.data(),
                          w.rows, w.n, best.data(), second.data(), options) &&
      stats.pairs > 0) {
    const double pairs = static_cast<double>(stats.pairs);
    state.counters["filtered"] = stats.filtered / pairs;
    state.counters["skipped"] = stats.skipped / pairs;
    state.counters["exact"] = stats.exactStarted / pairs;
  }
}

// One epoch of the batch training above on the trained map, at the last
// epoch's neighbourhood, each row's search started from its winner of the
// epoch before when range(1) is 1: "ms_per_epoch", and "match", the share
// of the best match in it.
void BM_TrainEpoch(benchmark::State& state) {
  Workload& w = Get(static_cast<int>(state.range(0)));
  const RealMap& real = kReal[state.range(0) - kWine10];
  const bool guided = state.range(1) != 0;
  state.SetLabel(std::string(kNames[state.range(0)]) + (guided ? " from last winners" : ""));
  std::vector<double> saved;
  for (int u = 0; u < w.units; ++u) saved.insert(saved.end(), w.weights[u], w.weights[u] + w.n);
  std::vector<int> winners(w.rows);
  w.map->BestMatchBatch(w.data.data(), w.rows, w.n, winners.data());
  double best = 1e300, match = 1e300;
  for (auto _ : state) {
    const std::vector<int> last = winners;
    const double start = Cpu();
    TrainEpoch(w, real.x, real.y, Sigma(kEpochs - 1, real.x, real.y), winners, guided);
    const double middle = Cpu();
    winners = last;
#if defined(KOHPORT_BENCH_BEFORE)
    w.map->BestMatchBatch(w.data.data(), w.rows, w.n, winners.data());
#else
    w.map->BestMatchBatchFrom(w.data.data(), w.rows, w.n, guided ? winners.data() : nullptr,
                              winners.data());
#endif
    best = std::min(best, middle - start);
    match = std::min(match, Cpu() - middle);
  }
  for (int u = 0; u < w.units; ++u)
    std::copy(&saved[static_cast<std::size_t>(u) * w.n],
              &saved[static_cast<std::size_t>(u) * w.n] + w.n, w.weights[u]);
  state.counters["ms_per_epoch"] = best * 1e3;
  state.counters["match"] = match / best;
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
BENCHMARK(BM_BestTwo)->Apply(AllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Kernel)->Apply(KernelsOnAllWorkloads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TrainEpoch)
    ->ArgsProduct({{kBreast40, kDigits40, kDigits64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace kohport

BENCHMARK_MAIN();
