// Which best-match kernel runs: what this build and processor support,
// the choice of the fastest, and the entry points that route a call to the
// exact kernels or to the filtered search.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "NeuralNets/BestMatchExact.h"
#include "NeuralNets/BestMatchFilteredSearch.h"
#include "NeuralNets/BestMatchKernels.h"
#include "common/Assert.h"
#include "common/TException.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Set only for GCC-compatible compilers on x86, where the `__builtin_cpu_*` queries used below
// exist; elsewhere every vector kernel reports unsupported.
#define KOHPORT_MATCH_X86 1
#endif

namespace kohport::detail {

namespace {

// Below these sizes the exact kernels are as fast as the filter.
constexpr int kMinFilterInputs = 8;
constexpr int kMinFilterUnits = 64;
// UseFilter needs all of these at once: for example 100 units, 6 inputs and 50 rows still go to
// the exact kernels, because 6 < 8.
constexpr int kMinFilterRows = 4;

// A kernel counts as present only if the processor reports the feature and this build compiled its
// tiles: the AVX sources return width 0 when built without their flags, so such a build never
// selects them.
bool Detect(MatchKernel kernel) {
#if defined(KOHPORT_MATCH_X86)
  // Fills in the processor data that `__builtin_cpu_supports` reads.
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

// These names are the ones MatchKernelFromName accepts, and so the values KOHPORT_KERNEL may take.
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

// SSE2 is settled when compiling; the AVX kinds are probed once per process and cached in
// function-local statics.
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

// Listed in order of width, so the last entry is the widest; kPortable is always supported, so the
// list is never empty.
std::vector<MatchKernel> SupportedMatchKernels() {
  std::vector<MatchKernel> kernels;
  for (MatchKernel k :
       {MatchKernel::kPortable, MatchKernel::kSse2, MatchKernel::kAvx2, MatchKernel::kAvx512})
    if (MatchKernelSupported(k)) kernels.push_back(k);
  return kernels;
}

MatchKernel WidestMatchKernel() {
  // `back()` cannot fail, since the list always holds kPortable.
  static const MatchKernel widest = SupportedMatchKernels().back();
  return widest;
}

// AVX-512 also uses the AVX2 single-input routine. For units = 70, OneAvx2 scores units 0..63 and
// ScalarOne continues from `done` with the same running best and winner. The result is -1 when
// there are no units or every distance is NaN.
int BestMatchOne(MatchKernel kernel, const double* const* weightRows, int units, int n,
                 const double* input) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  // `best` is ignored while `winner` is -1, because Consider takes the first non-NaN distance.
  double best = 0.0;
  int winner = -1;
  int done = 0;
  if (kernel == MatchKernel::kAvx2 || kernel == MatchKernel::kAvx512) {
    winner = OneAvx2(weightRows, units, n, input, best, winner);
    done = units - units % kLanes;
  }
  return ScalarOne(weightRows, done, units, n, input, best, winner);
}

bool FilterBounds(MatchKernel kernel, const double* const* weightRows, int units, int n,
                  const double* input, double* lower, double* upper) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  const FilterKernels kernels = FilterKernelsFor(kernel);
  // Returns false without writing `lower` or `upper` when the kernel has no filter (not
  // AVX2/AVX-512, no FMA, or not compiled) or the sizes are out of range; the caller needs another
  // path then.
  if (kernels.width == 0 || n < 1 || n > kMaxFilterInputs || units < 1) return false;
  FilteredBounds(kernels, weightRows, units, n, input, lower, upper);
  return true;
}

bool FloatFilterBounds(MatchKernel kernel, const double* const* weightRows, int units, int n,
                       const double* input, double* lower, double* upper) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  const FilterKernels kernels = FilterKernelsFor(kernel);
  if (kernels.width == 0 || n < 1 || n > kMaxFilterInputs || units < 1) return false;
  // Bounds go to temporaries first, so a unit that fails leaves `lower` and `upper` untouched.
  std::vector<double> l(static_cast<std::size_t>(units)), u(static_cast<std::size_t>(units));
  for (int k = 0; k < units; ++k)
    if (!FilteredFloatBounds(kernels, weightRows + k, n, input, l[k], u[k])) return false;
  std::copy(l.begin(), l.end(), lower);
  std::copy(u.begin(), u.end(), upper);
  return true;
}

// Exact, case-sensitive comparison; `kernel` is left unchanged when no name matches.
bool MatchKernelFromName(const char* name, MatchKernel& kernel) {
  for (MatchKernel k :
       {MatchKernel::kPortable, MatchKernel::kSse2, MatchKernel::kAvx2, MatchKernel::kAvx512})
    if (std::strcmp(name, MatchKernelName(k)) == 0) {
      kernel = k;
      return true;
    }
  return false;
}

MatchKernel ChooseMatchKernel(const char* forced) {
  // An unset or empty variable means the widest supported kernel.
  if (forced == nullptr || *forced == '\0') return WidestMatchKernel();
  MatchKernel kernel = MatchKernel::kPortable;
  // A bad or unsupported name throws instead of falling back to another kernel.
  if (!MatchKernelFromName(forced, kernel))
    throw TException(("KOHPORT_KERNEL=" + std::string(forced) +
                      " names no best-match kernel (portable, sse2, avx2 or avx512)")
                         .c_str(),
                     "Bad Parameter", "KOHPORT_KERNEL", nullptr);
  if (!MatchKernelSupported(kernel))
    throw TException(("KOHPORT_KERNEL=" + std::string(forced) +
                      ": this build or processor cannot run that best-match kernel")
                         .c_str(),
                     "Bad Parameter", "KOHPORT_KERNEL", nullptr);
  return kernel;
}

MatchKernel FastestMatchKernel() {
  // The environment is read on the first call only. If ChooseMatchKernel throws, the static stays
  // uninitialised and the next call tries again.
  static const MatchKernel chosen = ChooseMatchKernel(std::getenv("KOHPORT_KERNEL"));
  return chosen;
}

void BestMatchRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                   const double* inputs, int rows, int stride, int* winners, MatchPath path,
                   MatchStats* stats) {
  // The remaining options keep MatchOptions' defaults.
  MatchOptions options;
  options.path = path;
  options.stats = stats;
  BestMatchRows(kernel, weightRows, units, n, inputs, rows, stride, winners, options);
}

namespace {

// Whether the filter should run: sizes where it pays. (The search itself
// refuses weights that are not tame.)
bool UseFilter(const FilterKernels& kernels, int units, int n, int rows, MatchPath path) {
  // Any path other than kAuto forces the exact kernels.
  return path == MatchPath::kAuto && kernels.width > 0 && n >= kMinFilterInputs &&
         n <= kMaxFilterInputs && units >= kMinFilterUnits && rows >= kMinFilterRows;
}

FilterOptions ForFilter(const MatchOptions& options, bool two) {
  FilterOptions f;
  f.stats = options.stats;
  f.guesses = options.guesses;
  f.columns = options.columns;
  // `two` asks FilteredRows for the second-best unit as well as the best.
  f.two = two;
  f.boundScale = options.boundScale;
  return f;
}

}  // namespace

void BestMatchRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                   const double* inputs, int rows, int stride, int* winners,
                   const MatchOptions& options) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  KOH_ASSERT(units >= 0 && n >= 0 && rows >= 0, "units>=0 && n>=0 && rows>=0");
  // `stride` is only read between rows, so a single row may have any stride.
  KOH_ASSERT(rows <= 1 || stride >= n, "stride>=n");
  if (rows == 0) return;
  MatchStats* stats = options.stats;
  // Counts every row-unit pair, whichever path then scores it.
  if (stats != nullptr) stats->pairs += static_cast<long long>(rows) * units;
  const FilterKernels kernels = FilterKernelsFor(kernel);
  if (!UseFilter(kernels, units, n, rows, options.path)) {
    if (stats != nullptr) stats->exactRows += rows;
    ExactRows(kernel, weightRows, units, n, inputs, rows, stride, winners);
    return;
  }
  // Rows that Tame rejects are scored exactly one at a time. Only the tame rows' indices go to the
  // filter.
  std::vector<int> tame;
  for (int r = 0; r < rows; ++r) {
    const double* x = inputs + static_cast<std::ptrdiff_t>(r) * stride;
    if (Tame(x, static_cast<std::size_t>(n))) {
      tame.push_back(r);
    } else {
      if (stats != nullptr) ++stats->exactRows;
      winners[r] = BestMatchOne(kernel, weightRows, units, n, x);
    }
  }
  if (tame.empty()) return;
  // If the filter declines, ExactRows rescores every row, the rows already scored included; only
  // the tame rows are added to `exactRows`, since the others were counted above.
  if (!FilteredRows(kernels, weightRows, units, n, inputs, stride, tame, winners, nullptr,
                    ForFilter(options, false))) {
    if (stats != nullptr) stats->exactRows += static_cast<long long>(tame.size());
    ExactRows(kernel, weightRows, units, n, inputs, rows, stride, winners);
  }
}

// Returns false without writing `best` or `second` when the filter does not apply or any row fails
// Tame; unlike BestMatchRows there is no exact fallback here, so the caller must find both itself.
bool BestTwoRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                 const double* inputs, int rows, int stride, int* best, int* second,
                 const MatchOptions& options) {
  KOH_ASSERT(MatchKernelSupported(kernel), "best-match kernel supported");
  KOH_ASSERT(units >= 0 && n >= 0 && rows >= 0, "units>=0 && n>=0 && rows>=0");
  KOH_ASSERT(rows <= 1 || stride >= n, "stride>=n");
  const FilterKernels kernels = FilterKernelsFor(kernel);
  if (rows == 0 || !UseFilter(kernels, units, n, rows, options.path)) return false;
  std::vector<int> all(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    if (!Tame(inputs + static_cast<std::ptrdiff_t>(r) * stride, static_cast<std::size_t>(n)))
      return false;
    all[static_cast<std::size_t>(r)] = r;
  }
  // Pairs are counted only once the filtered search actually runs.
  if (options.stats != nullptr) options.stats->pairs += static_cast<long long>(rows) * units;
  return FilteredRows(kernels, weightRows, units, n, inputs, stride, all, best, second,
                      ForFilter(options, true));
}

}  // namespace kohport::detail
