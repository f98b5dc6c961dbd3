// Which best-match kernel runs: what this build and processor support,
// the choice of the fastest, and the entry points that route a call to the
// exact kernels or to the filtered search.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>

#include "NeuralNets/BestMatchExact.h"
#include "NeuralNets/BestMatchFilteredSearch.h"
#include "NeuralNets/BestMatchKernels.h"
#include "common/Assert.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KOHPORT_MATCH_X86 1
#endif

namespace kohport::detail {

namespace {

// Below these sizes the exact kernels are as fast as the filter.
constexpr int kMinFilterInputs = 8;
constexpr int kMinFilterUnits = 64;
constexpr int kMinFilterRows = 4;

bool Detect(MatchKernel kernel) {
#if defined(KOHPORT_MATCH_X86)
  __builtin_cpu_init();
  if (kernel == MatchKernel::kAvx512)
    return __builtin_cpu_supports("avx512f") != 0 && ExactTilesAvx512().width > 0;
  return __builtin_cpu_supports("avx2") != 0 && ExactTilesAvx2().width > 0;
#else
  static_cast<void>(kernel);
  return false;
#endif
}

}  // namespace

const char* MatchKernelName(MatchKernel kernel) {
  switch (kernel) {
    case MatchKernel::kAvx512:
      return "avx512";
    case MatchKernel::kAvx2:
      return "avx2";
    case MatchKernel::kSse2:
      return "sse2";
    case MatchKernel::kPortable:
      break;
  }
  return "portable";
}

bool MatchKernelSupported(MatchKernel kernel) {
  switch (kernel) {
    case MatchKernel::kPortable:
      return true;
    case MatchKernel::kSse2:
#if defined(KOHPORT_MATCH_X86) && defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case MatchKernel::kAvx2: {
      static const bool avx2 = Detect(MatchKernel::kAvx2);
      return avx2;
    }
    case MatchKernel::kAvx512: {
      static const bool avx512 = Detect(MatchKernel::kAvx512);
      return avx512;
    }
  }
  return false;
}

std::vector<MatchKernel> SupportedMatchKernels() {
  std::vector<MatchKernel> kernels;
  for (MatchKernel k :
       {MatchKernel::kPortable, MatchKernel::kSse2, MatchKernel::kAvx2, MatchKernel::kAvx512})
    if (MatchKernelSupported(k)) kernels.push_back(k);
  return kernels;
}

MatchKernel WidestMatchKernel() {
  static const MatchKernel widest = SupportedMatchKernels().back();
  return widest;
}

int BestMatchOne(MatchKernel kernel, const double* const* weightRows, int units, int n,
                 const double* input) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  double best = 0.0;
  int winner = -1;
  int done = 0;
  if (kernel == MatchKernel::kAvx2 || kernel == MatchKernel::kAvx512) {
    winner = OneAvx2(weightRows, units, n, input, best, winner);
    done = units - units % kLanes;
  }
  return ScalarOne(weightRows, done, units, n, input, best, winner);
}

namespace {

// A fixed workload for timing the kernels: random weights and rows, matched
// by the exact kernels alone (the filter, where a kernel has one, runs on
// the same instructions and ranks the kernels alike).
struct Calibration {
  static constexpr int kUnits = 128, kInputs = 32, kRows = 16;
  Calibration() : weights(kUnits * kInputs), inputs(kRows * kInputs), winners(kRows) {
    unsigned state = 12345u;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state >> 8) / 16777216.0;
    };
    for (double& w : weights) w = next();
    for (double& x : inputs) x = next();
    for (int u = 0; u < kUnits; ++u) rows.push_back(weights.data() + u * kInputs);
  }
  double Time(MatchKernel kernel) {
    const auto start = std::chrono::steady_clock::now();
    BestMatchRows(kernel, rows.data(), kUnits, kInputs, inputs.data(), kRows, kInputs,
                  winners.data(), MatchPath::kExact);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::vector<double> weights, inputs;
  std::vector<const double*> rows;
  std::vector<int> winners;
};

MatchKernel Calibrate() {
  // The portable kernel does the SSE2 kernel's arithmetic one lane at a
  // time and was never faster in bench/bestmatch_bench; it is timed only
  // when it is the only kernel.
  std::vector<MatchKernel> kernels = SupportedMatchKernels();
  if (kernels.size() > 1) kernels.erase(kernels.begin());
  // One round to warm the caches, the allocator and the wide registers,
  // then two rounds, the kernels interleaved so that a burst of load on the
  // machine does not fall on one kernel alone; each kernel keeps its best.
  Calibration c;
  std::vector<double> best(kernels.size(), std::numeric_limits<double>::infinity());
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = 0; k < kernels.size(); ++k) {
      const double t = c.Time(kernels[k]);
      if (round > 0) best[k] = std::min(best[k], t);
    }
  return kernels[std::min_element(best.begin(), best.end()) - best.begin()];
}

}  // namespace

bool FilterBounds(MatchKernel kernel, const double* const* weightRows, int units, int n,
                  const double* input, double* lower, double* upper) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  const FilterKernels kernels = FilterKernelsFor(kernel);
  if (kernels.width == 0 || n < 1 || n > kMaxFilterInputs || units < 1) return false;
  FilteredBounds(kernels, weightRows, units, n, input, lower, upper);
  return true;
}

MatchKernel FastestMatchKernel() {
  static const MatchKernel fastest = Calibrate();
  return fastest;
}

void BestMatchRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                   const double* inputs, int rows, int stride, int* winners, MatchPath path,
                   MatchStats* stats) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  KOH_ASSERT(units >= 0 && n >= 0 && rows >= 0, "units>=0 && n>=0 && rows>=0");
  KOH_ASSERT(rows <= 1 || stride >= n, "stride>=n");
  if (rows == 0) return;
  if (stats != nullptr) stats->pairs += static_cast<long long>(rows) * units;
  const FilterKernels kernels = FilterKernelsFor(kernel);
  bool filter = path == MatchPath::kAuto && kernels.width > 0 && n >= kMinFilterInputs &&
                n <= kMaxFilterInputs && units >= kMinFilterUnits && rows >= kMinFilterRows;
  for (int u = 0; u < units && filter; ++u) filter = Tame(weightRows[u], n);
  if (!filter) {
    if (stats != nullptr) stats->exactRows += rows;
    ExactRows(kernel, weightRows, units, n, inputs, rows, stride, winners);
    return;
  }
  std::vector<int> tame;
  for (int r = 0; r < rows; ++r) {
    const double* x = inputs + static_cast<std::ptrdiff_t>(r) * stride;
    if (Tame(x, n)) {
      tame.push_back(r);
    } else {
      if (stats != nullptr) ++stats->exactRows;
      winners[r] = BestMatchOne(kernel, weightRows, units, n, x);
    }
  }
  if (tame.empty()) return;
  if (!FilteredRows(kernels, weightRows, units, n, inputs, stride, tame, winners, stats)) {
    if (stats != nullptr) stats->exactRows += static_cast<long long>(tame.size());
    ExactRows(kernel, weightRows, units, n, inputs, rows, stride, winners);
  }
}

}  // namespace kohport::detail
