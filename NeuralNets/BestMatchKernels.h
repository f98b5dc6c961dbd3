// Internal: the loops behind TKohonenNetwork::BestMatch and BestMatchBatch.
// Where they live: BestMatchDispatch.cpp (which kernel runs, and routing
// to the exact kernels or the filter), BestMatchExact.* (the exact
// kernels), BestMatchFilter.* (the filter's bound and plan),
// BestMatchFilteredSearch.* (the search through the filter), and
// BestMatchAvx2.cpp and BestMatchAvx512.cpp (the kernels for those
// instruction sets, written once over the 8-lane type of BestMatchLanes.h
// in BestMatchExactTile.h and BestMatchFilterKernels.h).
//
// The winner is defined by each unit's squared distance summed exactly as
// the scalar definition does: a sum started at 0.0 and taken over the
// inputs in order, every difference, square and addition rounded on its own
// (no fused multiply-add, no reordered or pairwise sums). Units are compared
// in index order with strict <; a unit whose distance is not a number never
// wins. The exact kernels compute that sum for every unit, several units
// (lanes) side by side. The batch search may first filter the units with a
// fast approximate distance and a proven bound on its error, and then sums
// exactly only the units that could still win or tie. Every kernel and
// every path gives the same winner, bit for bit.
#ifndef KOHPORT_NEURALNETS_BESTMATCHKERNELS_H
#define KOHPORT_NEURALNETS_BESTMATCHKERNELS_H

#include <vector>

namespace kohport::detail {

enum class MatchKernel { kPortable, kSse2, kAvx2, kAvx512 };

// "portable", "sse2", "avx2" or "avx512".
const char* MatchKernelName(MatchKernel kernel);
// Whether this build and this processor can run the kernel.
bool MatchKernelSupported(MatchKernel kernel);
// The kernels this build and processor can run, narrowest first.
std::vector<MatchKernel> SupportedMatchKernels();
// The widest supported kernel; decided once per process.
MatchKernel WidestMatchKernel();
// The kernel `name` names (as MatchKernelName gives it) into `kernel`;
// false, leaving `kernel` as it was, when it names none.
bool MatchKernelFromName(const char* name, MatchKernel& kernel);
// The kernel a process uses, given the value of the environment variable
// KOHPORT_KERNEL (null or empty when unset): the kernel it names, or else
// the widest supported kernel. The widest was never slower than a narrower
// one in bench/bestmatch_bench on the processors measured (see the
// benchmark's notes); KOHPORT_KERNEL overrides the rule where another is
// faster. A fixed rule, not a timing, so that every run on one machine
// uses the same kernel. Throws TException ("Bad Parameter", location
// "KOHPORT_KERNEL") when `forced` names no kernel or one that this build
// or processor cannot run.
MatchKernel ChooseMatchKernel(const char* forced);
// ChooseMatchKernel(getenv("KOHPORT_KERNEL")), decided at the first call
// that returns and kept for the rest of the process. Thread-safe. Every
// kernel gives the same winners, so the choice changes speed only.
MatchKernel FastestMatchKernel();

// The best-matching unit for one input: `weightRows` holds `units` rows of
// `n` weights (row u is unit u). Returns -1 when no unit's distance is a
// number (or units is 0). A kernel that is not supported fails an assertion.
int BestMatchOne(MatchKernel kernel, const double* const* weightRows, int units, int n,
                 const double* input);

// How BestMatchRows searches. kAuto filters first where that is safe and
// pays (see BestMatchFilter.h and BestMatchFilteredSearch.cpp); kExact
// computes every unit's exact distance. Both give the same winners.
enum class MatchPath { kAuto, kExact };

// What the filtered search did, summed over calls (for benchmarks). A pair
// is one input row against one unit.
struct MatchStats {
  long long pairs = 0;          // rows x units of every call
  long long prefixed = 0;       // pairs of blocks that passed the first check of the pruning search
  long long filtered = 0;       // pairs whose approximate distance was computed over all inputs
  long long exactStarted = 0;   // pairs whose exact sum was started
  long long exactFinished = 0;  // of those, the sums not stopped early
  long long exactRows = 0;      // rows matched by the exact kernels alone
  long long skipped = 0;        // pairs of the scan left out by the balls round their blocks
  long long singles = 0;        // of the filtered pairs, those filtered in single precision
};

// How BestMatchRows and BestTwoRows search.
struct MatchOptions {
  MatchPath path = MatchPath::kAuto;
  MatchStats* stats = nullptr;  // added to, when given
  // Per row, a unit likely to win, or -1 (for example the row's winner in
  // the last epoch of training): the filtered search starts from these
  // instead of guessing. Any value gives the same winners; good ones make
  // the search faster.
  const int* guesses = nullptr;
  // The map's units lie on a grid row by row, this many to a row (0: not
  // known). The filtered search then packs patches of 4 x 2 neighbouring
  // units together, which lie closer in weight space on a trained map than
  // 8 units of one row do, so that more of them are left out at once. Any
  // value gives the same winners.
  int columns = 0;
  // For tests: the filter's error bound c, and the reach of the balls round
  // the blocks of units, are multiplied by this (1: the proven bounds).
  // Below 1 the filter is no longer sound, and may miss the winner; tests
  // use it to show that their workloads would catch a bound too tight.
  double boundScale = 1.0;
};

// The same for `rows` inputs: input r is inputs[r*stride .. r*stride+n-1],
// its winner (or -1) goes to winners[r]. stride >= n when rows > 1. The
// weights are repacked per call (nothing is kept between calls). Uses only
// local scratch, so concurrent calls are safe.
void BestMatchRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                   const double* inputs, int rows, int stride, int* winners,
                   const MatchOptions& options);
// The same with default options but `path` and `stats`.
void BestMatchRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                   const double* inputs, int rows, int stride, int* winners,
                   MatchPath path = MatchPath::kAuto, MatchStats* stats = nullptr);

// Each row's best unit (as BestMatchRows) into best[r] and the nearest
// other unit (ties to the lower index) into second[r], through the filter,
// whose bound then holds the second-smallest distance. Returns false,
// having written nothing, where the filter does not run (the path is
// kExact, the sizes are small, a weight or an input is not tame, or the
// rows are better scanned by the exact kernels): the caller then matches
// them its own way.
bool BestTwoRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
                 const double* inputs, int rows, int stride, int* best, int* second,
                 const MatchOptions& options = MatchOptions());

// For tests: the filter's lower and upper bounds (L, U) of every unit's
// exact distance from `input`, as the kernel's filter computes them, into
// lower[u] and upper[u]. The bounds hold for inputs and weights of
// magnitude at most 2^400 and n <= 2^20. Returns false, writing nothing,
// when the kernel has no filter.
bool FilterBounds(MatchKernel kernel, const double* const* weightRows, int units, int n,
                  const double* input, double* lower, double* upper);
// The same for the filter's single-precision pass, each unit on its own.
// Returns false, writing nothing, when the kernel has no such pass or the
// weights or the input lie outside its range (magnitudes at most 2^40, the
// largest weight of each unit at least 2^-20, n <= 1024).
bool FloatFilterBounds(MatchKernel kernel, const double* const* weightRows, int units, int n,
                       const double* input, double* lower, double* upper);

}  // namespace kohport::detail

#endif
