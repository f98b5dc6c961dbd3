#include "NeuralNets/BestMatchKernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/Assert.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KOHPORT_MATCH_X86 1
#include <immintrin.h>
#endif

namespace kohport::detail {

namespace {

constexpr int kLanes = 8;
constexpr int kMaxWidth = 8;

// The running winner of one input: a unit replaces it when its distance is
// strictly smaller, or, while there is none, when its distance is a number.
inline void Consider(double d, int unit, double& best, int& winner) {
  if (winner < 0 ? !std::isnan(d) : d < best) {
    best = d;
    winner = unit;
  }
}

// One unit's squared distance, as the definition reads.
inline double Distance(const double* w, const double* input, int n) {
  double d = 0.0;
  for (int j = 0; j < n; ++j) {
    const double e = input[j] - w[j];
    d = d + e * e;
  }
  return d;
}

// Four units side by side, each with its own sum in input order; units
// [first, units) of the rows.
int ScalarOne(const double* const* rows, int first, int units, int n, const double* input,
              double& best, int winner) {
  int i = first;
  for (; i + 4 <= units; i += 4) {
    const double* w0 = rows[i];
    const double* w1 = rows[i + 1];
    const double* w2 = rows[i + 2];
    const double* w3 = rows[i + 3];
    double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
    for (int j = 0; j < n; ++j) {
      const double x = input[j];
      const double e0 = x - w0[j];
      const double e1 = x - w1[j];
      const double e2 = x - w2[j];
      const double e3 = x - w3[j];
      d0 = d0 + e0 * e0;
      d1 = d1 + e1 * e1;
      d2 = d2 + e2 * e2;
      d3 = d3 + e3 * e3;
    }
    Consider(d0, i, best, winner);
    Consider(d1, i + 1, best, winner);
    Consider(d2, i + 2, best, winner);
    Consider(d3, i + 3, best, winner);
  }
  for (; i < units; ++i) Consider(Distance(rows[i], input, n), i, best, winner);
  return winner;
}

// ---------------------------------------------------------------------------
// Tiles: R inputs against one packed block of 8 units. `block` holds n groups
// of 8 weights (input j of lanes 0..7); lanes at or above `lanes` are padding
// and never considered.

inline void ConsiderLanes(const double* d, int lanes, int base, double& best, int& winner) {
  for (int l = 0; l < lanes; ++l) Consider(d[l], base + l, best, winner);
}

template <int R>
void TilePortable(const double* block, int n, const double* const* in, double* best, int* winner,
                  int base, int lanes) {
  double acc[R][kLanes] = {};
  for (int j = 0; j < n; ++j) {
    const double* w = block + static_cast<std::size_t>(j) * kLanes;
    for (int r = 0; r < R; ++r) {
      const double x = in[r][j];
      for (int l = 0; l < kLanes; ++l) {
        const double e = x - w[l];
        acc[r][l] = acc[r][l] + e * e;
      }
    }
  }
  for (int r = 0; r < R; ++r) ConsiderLanes(acc[r], lanes, base, best[r], winner[r]);
}

#if defined(KOHPORT_MATCH_X86) && defined(__SSE2__)
#define KOHPORT_MATCH_SSE2 1

template <int R>
void TileSse2(const double* block, int n, const double* const* in, double* best, int* winner,
              int base, int lanes) {
  __m128d acc[R][4];
  for (int r = 0; r < R; ++r)
    for (int k = 0; k < 4; ++k) acc[r][k] = _mm_setzero_pd();
  for (int j = 0; j < n; ++j) {
    const double* w = block + static_cast<std::size_t>(j) * kLanes;
    const __m128d w0 = _mm_loadu_pd(w);
    const __m128d w1 = _mm_loadu_pd(w + 2);
    const __m128d w2 = _mm_loadu_pd(w + 4);
    const __m128d w3 = _mm_loadu_pd(w + 6);
    for (int r = 0; r < R; ++r) {
      const __m128d x = _mm_set1_pd(in[r][j]);
      const __m128d e0 = _mm_sub_pd(x, w0);
      const __m128d e1 = _mm_sub_pd(x, w1);
      const __m128d e2 = _mm_sub_pd(x, w2);
      const __m128d e3 = _mm_sub_pd(x, w3);
      acc[r][0] = _mm_add_pd(acc[r][0], _mm_mul_pd(e0, e0));
      acc[r][1] = _mm_add_pd(acc[r][1], _mm_mul_pd(e1, e1));
      acc[r][2] = _mm_add_pd(acc[r][2], _mm_mul_pd(e2, e2));
      acc[r][3] = _mm_add_pd(acc[r][3], _mm_mul_pd(e3, e3));
    }
  }
  for (int r = 0; r < R; ++r) {
    if (winner[r] >= 0) {
      // Nothing to do unless some lane is strictly below the running best
      // (a comparison with a NaN lane is false, as in Consider).
      const __m128d b = _mm_set1_pd(best[r]);
      const int below = _mm_movemask_pd(_mm_cmplt_pd(acc[r][0], b)) |
                        _mm_movemask_pd(_mm_cmplt_pd(acc[r][1], b)) |
                        _mm_movemask_pd(_mm_cmplt_pd(acc[r][2], b)) |
                        _mm_movemask_pd(_mm_cmplt_pd(acc[r][3], b));
      if (below == 0) continue;
    }
    double d[kLanes];
    for (int k = 0; k < 4; ++k) _mm_storeu_pd(d + 2 * k, acc[r][k]);
    ConsiderLanes(d, lanes, base, best[r], winner[r]);
  }
}
#endif

#if defined(KOHPORT_MATCH_X86)
#define KOHPORT_MATCH_AVX2 1
// AVX2 without FMA: the target attribute enables only the wider registers;
// every product is rounded before it is added.
#define KOHPORT_AVX2 __attribute__((target("avx2")))

template <int R>
KOHPORT_AVX2 void TileAvx2(const double* block, int n, const double* const* in, double* best,
                           int* winner, int base, int lanes) {
  __m256d lo[R], hi[R];
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_pd();
  for (int j = 0; j < n; ++j) {
    const double* w = block + static_cast<std::size_t>(j) * kLanes;
    const __m256d w0 = _mm256_loadu_pd(w);
    const __m256d w1 = _mm256_loadu_pd(w + 4);
    for (int r = 0; r < R; ++r) {
      const __m256d x = _mm256_broadcast_sd(in[r] + j);
      const __m256d e0 = _mm256_sub_pd(x, w0);
      const __m256d e1 = _mm256_sub_pd(x, w1);
      lo[r] = _mm256_add_pd(lo[r], _mm256_mul_pd(e0, e0));
      hi[r] = _mm256_add_pd(hi[r], _mm256_mul_pd(e1, e1));
    }
  }
  for (int r = 0; r < R; ++r) {
    if (winner[r] >= 0) {
      const __m256d b = _mm256_set1_pd(best[r]);
      const int below = _mm256_movemask_pd(_mm256_cmp_pd(lo[r], b, _CMP_LT_OQ)) |
                        _mm256_movemask_pd(_mm256_cmp_pd(hi[r], b, _CMP_LT_OQ));
      if (below == 0) continue;
    }
    double d[kLanes];
    _mm256_storeu_pd(d, lo[r]);
    _mm256_storeu_pd(d + 4, hi[r]);
    ConsiderLanes(d, lanes, base, best[r], winner[r]);
  }
}

// Single input: 8 units straight from their rows, four inputs at a time
// turned from four rows into four lane vectors (a 4 x 4 transpose), so no
// repacking is needed. Units [0, units rounded down to 8) only.
KOHPORT_AVX2 int OneAvx2(const double* const* rows, int units, int n, const double* input,
                         double& best, int winner) {
  const int whole = units - units % kLanes;
  const int nj = n - n % 4;
  for (int i = 0; i < whole; i += kLanes) {
    const double* const* w = rows + i;
    __m256d lo = _mm256_setzero_pd();
    __m256d hi = _mm256_setzero_pd();
    for (int j = 0; j < nj; j += 4) {
      __m256d col[2][4];
      for (int h = 0; h < 2; ++h) {
        const __m256d a = _mm256_loadu_pd(w[4 * h] + j);
        const __m256d b = _mm256_loadu_pd(w[4 * h + 1] + j);
        const __m256d c = _mm256_loadu_pd(w[4 * h + 2] + j);
        const __m256d d = _mm256_loadu_pd(w[4 * h + 3] + j);
        const __m256d ab0 = _mm256_unpacklo_pd(a, b);
        const __m256d ab1 = _mm256_unpackhi_pd(a, b);
        const __m256d cd0 = _mm256_unpacklo_pd(c, d);
        const __m256d cd1 = _mm256_unpackhi_pd(c, d);
        col[h][0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
        col[h][1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
        col[h][2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
        col[h][3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
      }
      for (int k = 0; k < 4; ++k) {
        const __m256d x = _mm256_broadcast_sd(input + j + k);
        const __m256d e0 = _mm256_sub_pd(x, col[0][k]);
        const __m256d e1 = _mm256_sub_pd(x, col[1][k]);
        lo = _mm256_add_pd(lo, _mm256_mul_pd(e0, e0));
        hi = _mm256_add_pd(hi, _mm256_mul_pd(e1, e1));
      }
    }
    double d[kLanes];
    _mm256_storeu_pd(d, lo);
    _mm256_storeu_pd(d + 4, hi);
    for (int l = 0; l < kLanes; ++l) {
      // The last inputs continue each lane's sum in order.
      for (int j = nj; j < n; ++j) {
        const double e = input[j] - w[l][j];
        d[l] = d[l] + e * e;
      }
      Consider(d[l], i + l, best, winner);
    }
  }
  return winner;
}

// AVX-512 without FMA: one register holds a whole block's lane group.
#define KOHPORT_AVX512 __attribute__((target("avx512f")))

template <int R>
KOHPORT_AVX512 void TileAvx512(const double* block, int n, const double* const* in, double* best,
                               int* winner, int base, int lanes) {
  __m512d acc[R];
  for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_pd();
  for (int j = 0; j < n; ++j) {
    const __m512d w = _mm512_loadu_pd(block + static_cast<std::size_t>(j) * kLanes);
    for (int r = 0; r < R; ++r) {
      const __m512d e = _mm512_sub_pd(_mm512_set1_pd(in[r][j]), w);
      acc[r] = _mm512_add_pd(acc[r], _mm512_mul_pd(e, e));
    }
  }
  for (int r = 0; r < R; ++r) {
    if (winner[r] >= 0 && _mm512_cmp_pd_mask(acc[r], _mm512_set1_pd(best[r]), _CMP_LT_OQ) == 0)
      continue;
    double d[kLanes];
    _mm512_storeu_pd(d, acc[r]);
    ConsiderLanes(d, lanes, base, best[r], winner[r]);
  }
}
#endif

using TileFn = void (*)(const double*, int, const double* const*, double*, int*, int, int);

struct Tiles {
  int width;      // inputs per wide tile, at most kMaxWidth
  TileFn wide;    // `width` inputs at a time
  TileFn single;  // one input, for the rows left over
};

Tiles TilesFor(MatchKernel kernel) {
  switch (kernel) {
#if defined(KOHPORT_MATCH_AVX2)
    case MatchKernel::kAvx512:
      return {8, TileAvx512<8>, TileAvx512<1>};
    case MatchKernel::kAvx2:
      return {4, TileAvx2<4>, TileAvx2<1>};
#endif
#if defined(KOHPORT_MATCH_SSE2)
    case MatchKernel::kSse2:
      return {2, TileSse2<2>, TileSse2<1>};
#endif
    default:
      return {2, TilePortable<2>, TilePortable<1>};
  }
}

bool Detect(MatchKernel kernel) {
#if defined(KOHPORT_MATCH_AVX2)
  __builtin_cpu_init();
  if (kernel == MatchKernel::kAvx512) return __builtin_cpu_supports("avx512f") != 0;
  return __builtin_cpu_supports("avx2") != 0;
#else
  static_cast<void>(kernel);
  return false;
#endif
}

// ---------------------------------------------------------------------------
// Filter, then decide exactly.
//
// Let D be a unit's distance as the definition computes it and S the same
// sum in exact real arithmetic. The filter computes, with fused
// multiply-adds and several rows and units at a time (a small matrix
// multiply),
//   s = fl(X + W),  A = fl(s - 2p),  E = fl(c s + tiny),
// where X = ||x||^2 and W = ||w||^2 are summed in input order, p = x.w is
// accumulated with one rounding per input, c = (5n + 32)u, u = 2^-53 and
// tiny = 2^-1000. With gamma_k = ku / (1 - ku), xx, ww and x.w the exact
// values, and every input and weight at most 2^400 in magnitude with
// n <= 2^20 (so nothing overflows):
//  1. |X - xx| <= gamma_n xx and |W - ww| <= gamma_n ww (ordered sums of
//     non-negative terms); |p - x.w| <= gamma_n sum |x_j w_j|
//     <= gamma_n (xx + ww) / 2 (an inner product with fused steps).
//  2. s = (X + W)(1 + d1), A = (s - 2p)(1 + d2) with |d1|, |d2| <= u, and
//     S = xx + ww - 2 x.w <= 2 (xx + ww), so
//       |A - S| <= |X - xx| + |W - ww| + u |X + W| + 2 |p - x.w| + u |s - 2p|
//               <= (2 gamma_n + 3u + O(u^2)) (xx + ww).
//  3. The definition rounds each difference, square and addition: each
//     term is (x_j - w_j)^2 (1 + t_j) with |t_j| <= gamma_3, and an ordered
//     sum of n non-negative terms is off by at most gamma_(n-1) of their
//     sum, so |D - S| <= gamma_(n+2) S <= 2 gamma_(n+2) (xx + ww).
//  4. Hence |A - D| <= ((4n + 7)u + O(u^2)) (xx + ww), and xx + ww
//     <= s (1 + gamma_n + 2u). Gradual underflow adds at most 2^-1075 per
//     operation, less than tiny / 2 in all. So E exceeds |A - D| by at least
//     (n + 20)u s, more than the rounding of A - E or A + E (each at most
//     3u s): the computed L = fl(A - E) and U = fl(A + E) satisfy
//     L <= D <= U.
// The same holds for the first k inputs alone (k <= n, with c kept), and
// the definition's partial sum after k inputs never exceeds D, since adding
// a non-negative number never makes a rounded sum smaller. So L over a
// prefix is a lower bound of D too. The first check, made for every block,
// folds c into the norms beforehand: L = fl(fl(X' + W') - 2p) with
// X' = fl(fl(X m) - tiny), W' = fl(W m) and m = 1 - c (exact); its further
// roundings cost at most 6u s, within the same margin.
//
// The search keeps per row a bound T >= the smallest D (an exact distance
// already found, or some unit's U). A unit with L > T has D > T, so it can
// neither win nor tie; every other unit is a candidate. Candidates are
// summed exactly in index order, each sum stopped as soon as its partial
// sum exceeds T (strictly: an equal sum may still win a tie). A candidate
// replaces the winner when its distance is smaller, or equal with a lower
// index (the winner may have come from a guess at a higher index). The
// lowest-indexed unit at the smallest distance is always a candidate and is
// never stopped, so it wins, as in the definition.
//
// Inputs or weights that are not numbers, infinite or beyond 2^400 make the
// bound useless; such rows (or, for such weights, the whole call) go to the
// exact kernels.

constexpr double kRoundoff = 0x1p-53;
constexpr double kTiny = 0x1p-1000;
constexpr double kTameLimit = 0x1p400;
constexpr int kMaxFilterInputs = 1 << 20;
// Below these sizes the exact kernels are as fast as the filter.
constexpr int kMinFilterInputs = 8;
constexpr int kMinFilterUnits = 64;
constexpr int kMinFilterRows = 4;
// The scan over every block beats the exact kernels from about this many
// inputs on (the pruning search from kMinFilterInputs).
constexpr int kMinScanInputs = 32;
// The norm given to the padding lanes of the last block: their bounds are
// huge, so they never look like candidates.
constexpr double kPaddingNorm = 0x1p900;
constexpr int kMaxStops = 24;
constexpr int kMaxTile = 16;
// Guesses summed exactly per row before the pruning search.
constexpr int kGuesses = 3;

// Where the filter checks its bounds: after 4, 8, 16... inputs, and at n.
// The weights are packed in panels, one per stretch between two stops:
// panel s holds inputs [start(s), stop[s]) of every unit, as [block of 8
// units][input][lane], so the first inputs of all units, which every row
// reads, lie together. The prefix norms are packed as [stop][block][lane].
struct FilterPlan {
  int n = 0;
  int blocks = 0;
  int stops = 0;
  int stop[kMaxStops] = {};
  std::size_t offset[kMaxStops] = {};  // where panel s starts
  double slack = 0.0;                  // c

  int Start(int s) const { return s == 0 ? 0 : stop[s - 1]; }
  // Where panel s of block b starts.
  std::size_t PanelAt(int s, int b) const {
    return offset[s] + static_cast<std::size_t>(b) * (stop[s] - Start(s)) * kLanes;
  }
  const double* Panel(const double* packed, int s, int b) const { return packed + PanelAt(s, b); }
  // Where block b's norms at stop s start.
  std::size_t NormsAt(int s, int b) const {
    return (static_cast<std::size_t>(s) * blocks + b) * kLanes;
  }
  const double* Norms(const double* norms, int s, int b) const { return norms + NormsAt(s, b); }
};

FilterPlan PlanFor(int n, int blocks) {
  FilterPlan p;
  p.n = n;
  p.blocks = blocks;
  for (int k = 4; k < n && p.stops < kMaxStops - 1; k *= 2) p.stop[p.stops++] = k;
  p.stop[p.stops++] = n;
  for (int s = 0; s < p.stops; ++s)
    p.offset[s] = static_cast<std::size_t>(blocks) * kLanes * p.Start(s);
  p.slack = (5.0 * n + 32.0) * kRoundoff;
  return p;
}

bool Tame(const double* v, int n) {
  for (int j = 0; j < n; ++j)
    if (!(std::fabs(v[j]) <= kTameLimit)) return false;
  return true;
}

// The squared norm of v over each stop's prefix, summed in order.
void PrefixNorms(const FilterPlan& p, const double* v, double* out) {
  double sum = 0.0;
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    for (; j < p.stop[s]; ++j) sum = sum + v[j] * v[j];
    out[s] = sum;
  }
}

// A tile: up to kMaxTile rows matched together. Each row's bound T is kept
// per lane while the tile runs (8 doubles, 64-byte aligned): every lane's
// value is an exact distance found or some unit's U, so each is a valid
// bound on its own.
struct FilterTile {
  const double* x[kMaxTile];   // the rows' inputs
  const double* xn[kMaxTile];  // their prefix norms, one per stop
  double* bound[kMaxTile];
  double xlow[kMaxTile];  // X' of the first stop (see the first check)
};

// One block of 8 units against R rows. With `check`, returns false as soon
// as a stop before n shows L > T for every row and lane. Otherwise lowers
// each lane's T to that lane's U, sets bit l of mask[r] when L <= T for row
// r and lane l, stores the L of such rows (lower[r * 8 + l]) and returns
// true.
using FilterFn = bool (*)(const FilterPlan&, const double* packed, const double* norms, int b,
                          FilterTile&, bool check, unsigned* mask, double* lower);
// For each of R rows and each lane l, the unit u = l (mod 8) whose
// approximate distance over the first stop's inputs is smallest (unit
// guess[r * 8 + l], that distance less the row's own norm in
// dist[r * 8 + l]): guesses that are cheap to make and, on a map whose
// units vary smoothly, close to the winner.
using GuessFn = void (*)(const FilterPlan&, const double* packed, const double* norms,
                         const FilterTile&, int* guess, double* dist);
// The scan's filter over two neighbouring blocks b and b + 1 at once, all
// inputs, no checks: as FilterFn, block b's results in mask[0..R) and
// lower[0..8R), block b + 1's after them.
using PairFn = void (*)(const FilterPlan&, const double* packed, const double* norms, int b,
                        FilterTile&, unsigned* mask, double* lower);
// The first check, at the first stop, of block b for R rows: sets bit l of
// live[r] when row r's lane l has L <= T there; returns whether any bit is
// set. `low` holds W' of the first stop, [block][lane].
using PrefixFn = bool (*)(const FilterPlan&, const double* packed, const double* low, int b,
                          const FilterTile&, unsigned* live);

struct FilterKernels {
  int width = 0;  // rows per tile of the scan; 0: no filter for this kernel
  FilterFn wide = nullptr;
  FilterFn single = nullptr;
  int pruneWidth = 0;  // rows per tile of the pruning search
  FilterFn pruneFilter = nullptr;
  PrefixFn prefixWide = nullptr;
  PrefixFn prefixSingle = nullptr;
  GuessFn guessWide = nullptr;
  GuessFn guessSingle = nullptr;
  PairFn pair = nullptr;  // `width` rows; null: one block at a time
};

#if defined(KOHPORT_MATCH_AVX2)
#define KOHPORT_AVX2_FMA __attribute__((target("avx2,fma")))
#define KOHPORT_AVX512_FMA __attribute__((target("avx512f,fma")))

template <int R>
KOHPORT_AVX512_FMA bool FilterAvx512(const FilterPlan& p, const double* packed, const double* norms,
                                     int b, FilterTile& t, bool check, unsigned* mask,
                                     double* lower) {
  __m512d acc[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_pd();
  const __m512d two = _mm512_set1_pd(2.0);
  const __m512d slack = _mm512_set1_pd(p.slack);
  const __m512d tiny = _mm512_set1_pd(kTiny);
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    const double* panel = p.Panel(packed, s, b) - static_cast<std::ptrdiff_t>(j) * kLanes;
    for (const int end = p.stop[s]; j < end; ++j) {
      const __m512d w = _mm512_loadu_pd(panel + static_cast<std::ptrdiff_t>(j) * kLanes);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) acc[r] = _mm512_fmadd_pd(_mm512_set1_pd(t.x[r][j]), w, acc[r]);
    }
    const bool last = s + 1 == p.stops;
    if (!last && !check) continue;
    const __m512d wn = _mm512_loadu_pd(p.Norms(norms, s, b));
    __mmask8 live = 0;
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const __m512d sum = _mm512_add_pd(_mm512_set1_pd(t.xn[r][s]), wn);
      const __m512d a = _mm512_fnmadd_pd(two, acc[r], sum);
      const __m512d e = _mm512_fmadd_pd(slack, sum, tiny);
      const __m512d lo = _mm512_sub_pd(a, e);
      if (last) {
        // min(bound, U) as a blend: GCC's _mm512_min_pd draws a false
        // "maybe uninitialized" warning.
        const __m512d old = _mm512_load_pd(t.bound[r]);
        const __m512d up = _mm512_add_pd(a, e);
        const __m512d bound =
            _mm512_mask_blend_pd(_mm512_cmp_pd_mask(up, old, _CMP_LT_OQ), old, up);
        _mm512_store_pd(t.bound[r], bound);
        const __mmask8 m = _mm512_cmp_pd_mask(lo, bound, _CMP_LE_OQ);
        mask[r] = m;
        if (m != 0) _mm512_storeu_pd(lower + r * kLanes, lo);
      } else {
        live |= _mm512_cmp_pd_mask(lo, _mm512_load_pd(t.bound[r]), _CMP_LE_OQ);
      }
    }
    if (!last && live == 0) return false;
  }
  return true;
}

template <int R>
KOHPORT_AVX512_FMA void GuessAvx512(const FilterPlan& p, const double* packed, const double* norms,
                                    const FilterTile& t, int* guess, double* dist) {
  const int k = p.stop[0];
  const __m512d two = _mm512_set1_pd(2.0);
  __m512d best[R], where[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    best[r] = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    where[r] = _mm512_setzero_pd();
  }
  for (int b = 0; b < p.blocks; ++b) {
    const double* block = p.Panel(packed, 0, b);
    __m512d acc[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_pd();
    for (int j = 0; j < k; ++j) {
      const __m512d w = _mm512_loadu_pd(block + static_cast<std::size_t>(j) * kLanes);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) acc[r] = _mm512_fmadd_pd(_mm512_set1_pd(t.x[r][j]), w, acc[r]);
    }
    const __m512d wn = _mm512_loadu_pd(p.Norms(norms, 0, b));
    const __m512d here = _mm512_set1_pd(static_cast<double>(b));
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const __m512d a = _mm512_fnmadd_pd(two, acc[r], wn);
      const __mmask8 closer = _mm512_cmp_pd_mask(a, best[r], _CMP_LT_OQ);
      best[r] = _mm512_mask_blend_pd(closer, best[r], a);
      where[r] = _mm512_mask_blend_pd(closer, where[r], here);
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    double w[kLanes];
    _mm512_storeu_pd(dist + r * kLanes, best[r]);
    _mm512_storeu_pd(w, where[r]);
    for (int l = 0; l < kLanes; ++l) guess[r * kLanes + l] = static_cast<int>(w[l]) * kLanes + l;
  }
}

// Block b's bounds from its accumulated products: lowers the row's lane
// bounds to U, returns the lanes with L <= T and stores their L.
KOHPORT_AVX512_FMA inline unsigned FinishAvx512(const FilterPlan& p, __m512d acc, __m512d wn,
                                                double xn, double* bound, double* lower) {
  const __m512d sum = _mm512_add_pd(_mm512_set1_pd(xn), wn);
  const __m512d a = _mm512_fnmadd_pd(_mm512_set1_pd(2.0), acc, sum);
  const __m512d e = _mm512_fmadd_pd(_mm512_set1_pd(p.slack), sum, _mm512_set1_pd(kTiny));
  const __m512d lo = _mm512_sub_pd(a, e);
  const __m512d old = _mm512_load_pd(bound);
  const __m512d up = _mm512_add_pd(a, e);
  const __m512d lowered = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(up, old, _CMP_LT_OQ), old, up);
  _mm512_store_pd(bound, lowered);
  const __mmask8 m = _mm512_cmp_pd_mask(lo, lowered, _CMP_LE_OQ);
  if (m != 0) _mm512_storeu_pd(lower, lo);
  return m;
}

// Two blocks side by side: each input's broadcast serves 16 units, so the
// loop does more multiply-adds per load than one block can.
template <int R>
KOHPORT_AVX512_FMA void PairAvx512(const FilterPlan& p, const double* packed, const double* norms,
                                   int b, FilterTile& t, unsigned* mask, double* lower) {
  __m512d acc0[R], acc1[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc0[r] = acc1[r] = _mm512_setzero_pd();
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    const int width = p.stop[s] - p.Start(s);
    const double* p0 = p.Panel(packed, s, b) - static_cast<std::ptrdiff_t>(j) * kLanes;
    const double* p1 = p0 + static_cast<std::ptrdiff_t>(width) * kLanes;
    for (const int end = p.stop[s]; j < end; ++j) {
      const __m512d w0 = _mm512_loadu_pd(p0 + static_cast<std::ptrdiff_t>(j) * kLanes);
      const __m512d w1 = _mm512_loadu_pd(p1 + static_cast<std::ptrdiff_t>(j) * kLanes);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const __m512d x = _mm512_set1_pd(t.x[r][j]);
        acc0[r] = _mm512_fmadd_pd(x, w0, acc0[r]);
        acc1[r] = _mm512_fmadd_pd(x, w1, acc1[r]);
      }
    }
  }
  const int last = p.stops - 1;
  const __m512d wn0 = _mm512_loadu_pd(p.Norms(norms, last, b));
  const __m512d wn1 = _mm512_loadu_pd(p.Norms(norms, last, b + 1));
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    mask[r] = FinishAvx512(p, acc0[r], wn0, t.xn[r][last], t.bound[r], lower + r * kLanes);
    mask[R + r] =
        FinishAvx512(p, acc1[r], wn1, t.xn[r][last], t.bound[r], lower + (R + r) * kLanes);
  }
}

template <int R>
KOHPORT_AVX512_FMA bool PrefixAvx512(const FilterPlan& p, const double* packed, const double* low,
                                     int b, const FilterTile& t, unsigned* live) {
  __m512d acc[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_pd();
  const double* panel = p.Panel(packed, 0, b);
  for (int j = 0; j < p.stop[0]; ++j) {
    const __m512d w = _mm512_loadu_pd(panel + static_cast<std::size_t>(j) * kLanes);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = _mm512_fmadd_pd(_mm512_set1_pd(t.x[r][j]), w, acc[r]);
  }
  const __m512d wlow = _mm512_loadu_pd(low + static_cast<std::size_t>(b) * kLanes);
  const __m512d two = _mm512_set1_pd(2.0);
  unsigned any = 0;
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const __m512d lo =
        _mm512_fnmadd_pd(two, acc[r], _mm512_add_pd(_mm512_set1_pd(t.xlow[r]), wlow));
    live[r] = _mm512_cmp_pd_mask(lo, _mm512_load_pd(t.bound[r]), _CMP_LE_OQ);
    any |= live[r];
  }
  return any != 0;
}

template <int R>
KOHPORT_AVX2_FMA bool PrefixAvx2(const FilterPlan& p, const double* packed, const double* low,
                                 int b, const FilterTile& t, unsigned* live) {
  __m256d lo[R], hi[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_pd();
  const double* panel = p.Panel(packed, 0, b);
  for (int j = 0; j < p.stop[0]; ++j) {
    const double* w = panel + static_cast<std::size_t>(j) * kLanes;
    const __m256d w0 = _mm256_loadu_pd(w);
    const __m256d w1 = _mm256_loadu_pd(w + 4);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const __m256d x = _mm256_broadcast_sd(t.x[r] + j);
      lo[r] = _mm256_fmadd_pd(x, w0, lo[r]);
      hi[r] = _mm256_fmadd_pd(x, w1, hi[r]);
    }
  }
  const __m256d wlow0 = _mm256_loadu_pd(low + static_cast<std::size_t>(b) * kLanes);
  const __m256d wlow1 = _mm256_loadu_pd(low + static_cast<std::size_t>(b) * kLanes + 4);
  const __m256d two = _mm256_set1_pd(2.0);
  unsigned any = 0;
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const __m256d xlow = _mm256_set1_pd(t.xlow[r]);
    const __m256d l0 = _mm256_fnmadd_pd(two, lo[r], _mm256_add_pd(xlow, wlow0));
    const __m256d l1 = _mm256_fnmadd_pd(two, hi[r], _mm256_add_pd(xlow, wlow1));
    live[r] = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(l0, _mm256_load_pd(t.bound[r]), _CMP_LE_OQ)) |
        (_mm256_movemask_pd(_mm256_cmp_pd(l1, _mm256_load_pd(t.bound[r] + 4), _CMP_LE_OQ)) << 4));
    any |= live[r];
  }
  return any != 0;
}

template <int R>
KOHPORT_AVX2_FMA bool FilterAvx2(const FilterPlan& p, const double* packed, const double* norms,
                                 int b, FilterTile& t, bool check, unsigned* mask, double* lower) {
  __m256d lo[R], hi[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_pd();
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d slack = _mm256_set1_pd(p.slack);
  const __m256d tiny = _mm256_set1_pd(kTiny);
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    const double* panel = p.Panel(packed, s, b) - static_cast<std::ptrdiff_t>(j) * kLanes;
    for (const int end = p.stop[s]; j < end; ++j) {
      const double* w = panel + static_cast<std::ptrdiff_t>(j) * kLanes;
      const __m256d w0 = _mm256_loadu_pd(w);
      const __m256d w1 = _mm256_loadu_pd(w + 4);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const __m256d x = _mm256_broadcast_sd(t.x[r] + j);
        lo[r] = _mm256_fmadd_pd(x, w0, lo[r]);
        hi[r] = _mm256_fmadd_pd(x, w1, hi[r]);
      }
    }
    const bool last = s + 1 == p.stops;
    if (!last && !check) continue;
    const __m256d wn0 = _mm256_loadu_pd(p.Norms(norms, s, b));
    const __m256d wn1 = _mm256_loadu_pd(p.Norms(norms, s, b) + 4);
    int live = 0;
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const __m256d xn = _mm256_set1_pd(t.xn[r][s]);
      const __m256d sum0 = _mm256_add_pd(xn, wn0);
      const __m256d sum1 = _mm256_add_pd(xn, wn1);
      const __m256d a0 = _mm256_fnmadd_pd(two, lo[r], sum0);
      const __m256d a1 = _mm256_fnmadd_pd(two, hi[r], sum1);
      const __m256d e0 = _mm256_fmadd_pd(slack, sum0, tiny);
      const __m256d e1 = _mm256_fmadd_pd(slack, sum1, tiny);
      const __m256d l0 = _mm256_sub_pd(a0, e0);
      const __m256d l1 = _mm256_sub_pd(a1, e1);
      if (last) {
        const __m256d b0 = _mm256_min_pd(_mm256_load_pd(t.bound[r]), _mm256_add_pd(a0, e0));
        const __m256d b1 = _mm256_min_pd(_mm256_load_pd(t.bound[r] + 4), _mm256_add_pd(a1, e1));
        _mm256_store_pd(t.bound[r], b0);
        _mm256_store_pd(t.bound[r] + 4, b1);
        const unsigned m =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(l0, b0, _CMP_LE_OQ)) |
                                  (_mm256_movemask_pd(_mm256_cmp_pd(l1, b1, _CMP_LE_OQ)) << 4));
        mask[r] = m;
        if (m != 0) {
          _mm256_storeu_pd(lower + r * kLanes, l0);
          _mm256_storeu_pd(lower + r * kLanes + 4, l1);
        }
      } else {
        live |= _mm256_movemask_pd(_mm256_cmp_pd(l0, _mm256_load_pd(t.bound[r]), _CMP_LE_OQ)) |
                _mm256_movemask_pd(_mm256_cmp_pd(l1, _mm256_load_pd(t.bound[r] + 4), _CMP_LE_OQ));
      }
    }
    if (!last && live == 0) return false;
  }
  return true;
}

template <int R>
KOHPORT_AVX2_FMA void GuessAvx2(const FilterPlan& p, const double* packed, const double* norms,
                                const FilterTile& t, int* guess, double* dist) {
  const int k = p.stop[0];
  const __m256d two = _mm256_set1_pd(2.0);
  __m256d best[R][2], where[R][2];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r)
    for (int h = 0; h < 2; ++h) {
      best[r][h] = _mm256_set1_pd(std::numeric_limits<double>::infinity());
      where[r][h] = _mm256_setzero_pd();
    }
  for (int b = 0; b < p.blocks; ++b) {
    const double* block = p.Panel(packed, 0, b);
    __m256d acc[R][2];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_pd();
    for (int j = 0; j < k; ++j) {
      const double* w = block + static_cast<std::size_t>(j) * kLanes;
      const __m256d w0 = _mm256_loadu_pd(w);
      const __m256d w1 = _mm256_loadu_pd(w + 4);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const __m256d x = _mm256_broadcast_sd(t.x[r] + j);
        acc[r][0] = _mm256_fmadd_pd(x, w0, acc[r][0]);
        acc[r][1] = _mm256_fmadd_pd(x, w1, acc[r][1]);
      }
    }
    const __m256d here = _mm256_set1_pd(static_cast<double>(b));
    for (int h = 0; h < 2; ++h) {
      const __m256d wn = _mm256_loadu_pd(p.Norms(norms, 0, b) + 4 * h);
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const __m256d a = _mm256_fnmadd_pd(two, acc[r][h], wn);
        const __m256d closer = _mm256_cmp_pd(a, best[r][h], _CMP_LT_OQ);
        best[r][h] = _mm256_blendv_pd(best[r][h], a, closer);
        where[r][h] = _mm256_blendv_pd(where[r][h], here, closer);
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    double w[kLanes];
    _mm256_storeu_pd(dist + r * kLanes, best[r][0]);
    _mm256_storeu_pd(dist + r * kLanes + 4, best[r][1]);
    _mm256_storeu_pd(w, where[r][0]);
    _mm256_storeu_pd(w + 4, where[r][1]);
    for (int l = 0; l < kLanes; ++l) guess[r * kLanes + l] = static_cast<int>(w[l]) * kLanes + l;
  }
}

bool DetectFma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}
#endif

FilterKernels FilterKernelsFor(MatchKernel kernel) {
#if defined(KOHPORT_MATCH_AVX2)
  static const bool fma = DetectFma();
  if (kernel == MatchKernel::kAvx512 && fma)
    return {8,
            FilterAvx512<8>,
            FilterAvx512<1>,
            16,
            FilterAvx512<16>,
            PrefixAvx512<16>,
            PrefixAvx512<1>,
            GuessAvx512<16>,
            GuessAvx512<1>,
            PairAvx512<8>};
  if (kernel == MatchKernel::kAvx2 && fma)
    return {4,
            FilterAvx2<4>,
            FilterAvx2<1>,
            6,
            FilterAvx2<6>,
            PrefixAvx2<6>,
            PrefixAvx2<1>,
            GuessAvx2<6>,
            GuessAvx2<1>};
#endif
  static_cast<void>(kernel);
  return {};
}

// The exact distance of one unit, as the definition sums it, or +infinity
// as soon as a partial sum exceeds `limit` (checked every 8 inputs).
double ExactWithin(const double* w, const double* x, int n, double limit) {
  double d = 0.0;
  int j = 0;
  while (j < n) {
    const int end = std::min(n, j + 8);
    for (; j < end; ++j) {
      const double e = x[j] - w[j];
      d = d + e * e;
    }
    if (d > limit) return std::numeric_limits<double>::infinity();
  }
  return d;
}

// The search state of one row.
struct RowState {
  double best = 0.0;  // exact distance of the winner
  int winner = -1;
  double bound = std::numeric_limits<double>::infinity();  // T
};

// Everything one filtered call shares: packed weights, prefix norms, plan.
//
// Two searches, chosen by how the rows lie:
//  - rows near their units (the usual case with a trained map and real
//    data): guesses seed each row's bound, the rows are sorted by their
//    guessed unit, and each tile of neighbouring rows walks every block
//    with a cheap check of the first inputs, computing the rest only for
//    the few blocks some row of the tile could still win;
//  - rows for which that check prunes little: a cache-blocked scan of every
//    block, the filter computed over all inputs.
// The first tile takes the first search and decides for the rest.
class FilteredSearch {
 public:
  FilteredSearch(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                 MatchStats* stats)
      : k_(kernels),
        rows_(weightRows),
        units_(units),
        n_(n),
        blocks_((units + kLanes - 1) / kLanes),
        plan_(PlanFor(n, blocks_)),
        stats_(stats) {
    const std::size_t perStop = static_cast<std::size_t>(blocks_) * kLanes;
    packed_.assign(perStop * n, 0.0);
    norms_.assign(perStop * plan_.stops, kPaddingNorm);
    double prefix[kMaxStops];
    for (int u = 0; u < units; ++u) {
      const int b = u / kLanes;
      const int lane = u % kLanes;
      const double* w = weightRows[u];
      for (int s = 0; s < plan_.stops; ++s) {
        double* to = packed_.data() + plan_.PanelAt(s, b) + lane;
        for (int j = plan_.Start(s); j < plan_.stop[s]; ++j)
          to[static_cast<std::size_t>(j - plan_.Start(s)) * kLanes] = w[j];
      }
      PrefixNorms(plan_, w, prefix);
      for (int s = 0; s < plan_.stops; ++s) norms_[plan_.NormsAt(s, b) + lane] = prefix[s];
    }
    const double m = 1.0 - plan_.slack;
    low_.resize(perStop);
    for (std::size_t k = 0; k < perStop; ++k) low_[k] = norms_[plan_.NormsAt(0, 0) + k] * m;
  }

  // Matches the rows `which` (row r's inputs at inputs + which[r] * stride)
  // and writes their winners. Returns false, having written nothing, when
  // the rows call for the scan but the exact kernels scan faster (few
  // inputs).
  bool Run(const double* inputs, int stride, const std::vector<int>& which, int* winners) {
    inputs_ = inputs;
    stride_ = stride;
    which_ = &which;
    const int count = static_cast<int>(which.size());
    xnorms_.resize(static_cast<std::size_t>(count) * plan_.stops);
    state_.assign(static_cast<std::size_t>(count), RowState());
    const auto norms = [this](int first, int last) {
      for (int i = first; i < last; ++i)
        PrefixNorms(plan_, Row(i), &xnorms_[static_cast<std::size_t>(i) * plan_.stops]);
    };
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[i] = i;

    const int probe = std::min(count, k_.pruneWidth);
    norms(0, probe);
    Tile tile;
    for (int i = 0; i < probe;) {
      const int r = probe - i >= k_.pruneWidth ? k_.pruneWidth : 1;
      MakeTile(&order[i], r, tile);
      Guess(tile);
      Pruned(tile);
      i += r;
    }
    if (probed_ > 0.25 * blocks_ * probe && n_ < kMinScanInputs) return false;
    norms(probe, count);
    if (probed_ > 0.25 * blocks_ * probe) {
      Scan(order, probe);
    } else {
      for (int i = probe; i < count;) {
        const int r = count - i >= k_.pruneWidth ? k_.pruneWidth : 1;
        MakeTile(&order[i], r, tile);
        Guess(tile);
        i += r;
      }
      std::sort(order.begin() + probe, order.end(),
                [this](int a, int b) { return state_[a].winner < state_[b].winner; });
      for (int i = probe; i < count;) {
        const int r = count - i >= k_.pruneWidth ? k_.pruneWidth : 1;
        MakeTile(&order[i], r, tile);
        Pruned(tile);
        i += r;
      }
    }
    for (int k = 0; k < count; ++k) winners[which[k]] = state_[k].winner;
    return true;
  }

  // The filter's L and U of every unit for the input x (units entries each).
  void Bounds(const double* x, double* lower, double* upper) {
    double xn[kMaxStops];
    PrefixNorms(plan_, x, xn);
    FilterTile t{};
    t.x[0] = x;
    t.xn[0] = xn;
    t.bound[0] = bounds_[0];
    for (int b = 0; b < blocks_; ++b) {
      std::fill(bounds_[0], bounds_[0] + kLanes, std::numeric_limits<double>::infinity());
      unsigned mask[kMaxTile];
      k_.single(plan_, packed_.data(), norms_.data(), b, t, false, mask, lower_);
      for (int l = 0; l < kLanes && b * kLanes + l < units_; ++l) {
        lower[b * kLanes + l] = lower_[l];
        upper[b * kLanes + l] = bounds_[0][l];
      }
    }
  }

 private:
  // Rows matched together: their places in which_ and the filter's view.
  struct Tile {
    int count = 0;
    int pos[kMaxTile] = {};
    FilterTile f{};
  };

  const double* Row(int pos) const {
    return inputs_ + static_cast<std::ptrdiff_t>((*which_)[pos]) * stride_;
  }

  void MakeTile(const int* pos, int count, Tile& t) {
    t.count = count;
    for (int k = 0; k < count; ++k) {
      t.pos[k] = pos[k];
      t.f.x[k] = Row(pos[k]);
      t.f.xn[k] = &xnorms_[static_cast<std::size_t>(pos[k]) * plan_.stops];
      t.f.bound[k] = bounds_[k];
      std::fill(t.f.bound[k], t.f.bound[k] + kLanes, state_[pos[k]].bound);
      t.f.xlow[k] = t.f.xn[k][0] * (1.0 - plan_.slack) - kTiny;
    }
  }

  // A unit's exact distance, unless it passes the row's bound first;
  // updates the row's winner and bound.
  void Decide(RowState& s, const double* x, int unit) {
    if (stats_ != nullptr) ++stats_->exactStarted;
    const double d = ExactWithin(rows_[unit], x, n_, s.bound);
    if (d > s.bound) return;
    if (stats_ != nullptr) ++stats_->exactFinished;
    if (s.winner < 0 || d < s.best || (d == s.best && unit < s.winner)) {
      s.best = d;
      s.winner = unit;
    }
    s.bound = std::min(s.bound, d);
  }

  // Runs the filter on block b for the tile's rows; collects their
  // candidates into cand_.
  void Filter(int b, Tile& t, FilterFn fn, bool check) {
    unsigned mask[kMaxTile];
    if (!fn(plan_, packed_.data(), norms_.data(), b, t.f, check, mask, lower_)) return;
    Collect(b, t, mask, lower_);
  }

  // The filter on blocks b and b + 1 for a full tile of the scan.
  void FilterPair(int b, Tile& t) {
    unsigned mask[2 * kMaxTile];
    k_.pair(plan_, packed_.data(), norms_.data(), b, t.f, mask, lower_);
    Collect(b, t, mask, lower_);
    Collect(b + 1, t, mask + t.count, lower_ + t.count * kLanes);
  }

  // The candidates of block b: lanes mask[k] of the tile's row k.
  void Collect(int b, const Tile& t, const unsigned* mask, const double* lower) {
    const int base = b * kLanes;
    const int lanes = std::min(kLanes, units_ - base);
    if (stats_ != nullptr) stats_->filtered += static_cast<long long>(lanes) * t.count;
    for (int k = 0; k < t.count; ++k) {
      if (mask[k] == 0) continue;
      for (int l = 0; l < lanes; ++l)
        if ((mask[k] >> l) & 1u) cand_[k].push_back({base + l, lower[k * kLanes + l]});
    }
  }

  // Sums the collected candidates of the tile's rows exactly, in index order.
  void DecideCandidates(const Tile& t) {
    for (int k = 0; k < t.count; ++k) {
      RowState& s = state_[t.pos[k]];
      s.bound = std::min(s.bound, *std::min_element(t.f.bound[k], t.f.bound[k] + kLanes));
      for (const Candidate& c : cand_[k])
        if (c.lower <= s.bound) Decide(s, t.f.x[k], c.unit);
      cand_[k].clear();
    }
  }

  // Seeds the tile's rows: the three units nearest over the first inputs,
  // summed exactly.
  void Guess(Tile& t) {
    int guess[kMaxTile * kLanes];
    double dist[kMaxTile * kLanes];
    (t.count == k_.pruneWidth ? k_.guessWide : k_.guessSingle)(plan_, packed_.data(), norms_.data(),
                                                               t.f, guess, dist);
    for (int k = 0; k < t.count; ++k) {
      int order[kLanes];
      for (int l = 0; l < kLanes; ++l) order[l] = k * kLanes + l;
      std::partial_sort(order, order + kGuesses, order + kLanes,
                        [&dist](int a, int b) { return dist[a] < dist[b]; });
      for (int g = 0; g < kGuesses; ++g)
        if (guess[order[g]] < units_) Decide(state_[t.pos[k]], t.f.x[k], guess[order[g]]);
    }
  }

  // The tile through every block: the first stop for all its rows, the
  // rest only where some row could still win.
  void Pruned(Tile& t) {
    const bool wide = t.count == k_.pruneWidth;
    for (int k = 0; k < t.count; ++k)
      std::fill(t.f.bound[k], t.f.bound[k] + kLanes, state_[t.pos[k]].bound);
    const PrefixFn prefix = wide ? k_.prefixWide : k_.prefixSingle;
    const FilterFn filter = wide ? k_.pruneFilter : k_.single;
    for (int b = 0; b < blocks_; ++b) {
      unsigned live[kMaxTile];
      if (!prefix(plan_, packed_.data(), low_.data(), b, t.f, live)) continue;
      for (int k = 0; k < t.count; ++k) {
        if (live[k] == 0) continue;
        probed_ += 1.0;
        if (stats_ != nullptr) stats_->prefixed += std::min(kLanes, units_ - b * kLanes);
      }
      Filter(b, t, filter, true);
      // The smallest bound of any lane holds for them all.
      for (int k = 0; k < t.count; ++k)
        std::fill(t.f.bound[k], t.f.bound[k] + kLanes,
                  *std::min_element(t.f.bound[k], t.f.bound[k] + kLanes));
    }
    DecideCandidates(t);
  }

  // The rows order[first..] against runs of blocks that stay in the
  // second-level cache while every row passes them.
  void Scan(const std::vector<int>& order, int first) {
    const int count = static_cast<int>(order.size());
    const int run = std::max(1, 4096 / std::max(n_, 1));
    Tile t;
    for (int b0 = 0; b0 < blocks_; b0 += run) {
      const int b1 = std::min(blocks_, b0 + run);
      for (int i = first; i < count;) {
        const int r = count - i >= k_.width ? k_.width : 1;
        MakeTile(&order[i], r, t);
        const bool wide = r == k_.width;
        const FilterFn fn = wide ? k_.wide : k_.single;
        int b = b0;
        if (wide && k_.pair != nullptr)
          for (; b + 1 < b1; b += 2) FilterPair(b, t);
        for (; b < b1; ++b) Filter(b, t, fn, false);
        DecideCandidates(t);
        i += r;
      }
    }
  }

  struct Candidate {
    int unit;
    double lower;
  };

  FilterKernels k_;
  const double* const* rows_;
  int units_;
  int n_;
  int blocks_;
  FilterPlan plan_;
  MatchStats* stats_;
  const double* inputs_ = nullptr;
  int stride_ = 0;
  const std::vector<int>* which_ = nullptr;
  std::vector<double> packed_;  // panels, as FilterPlan lays them out
  std::vector<double> norms_;   // [stop][block][lane]
  std::vector<double> low_;     // W' of the first stop, [block][lane]
  std::vector<double> xnorms_;  // [row][stop]
  std::vector<RowState> state_;
  std::vector<Candidate> cand_[kMaxTile];
  double lower_[2 * kMaxTile * kLanes];
  alignas(64) double bounds_[kMaxTile][kLanes];
  double probed_ = 0.0;  // row-block pairs the probe tile left alive
};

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
#if defined(KOHPORT_MATCH_SSE2)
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
#if defined(KOHPORT_MATCH_AVX2)
  if (kernel == MatchKernel::kAvx2 || kernel == MatchKernel::kAvx512) {
    winner = OneAvx2(weightRows, units, n, input, best, winner);
    done = units - units % kLanes;
  }
#endif
  return ScalarOne(weightRows, done, units, n, input, best, winner);
}

namespace {

// Every unit's exact distance: the weights repacked as [block of 8
// units][input][lane], so that one vector load brings the same input's
// weight for 8 units; rows matched against a cache-sized run of blocks at a
// time, each row keeping its own running winner across the runs in unit
// order.
void ExactRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
               const double* inputs, int rows, int stride, int* winners) {
  const int blocks = (units + kLanes - 1) / kLanes;
  const std::size_t blockSize = static_cast<std::size_t>(n) * kLanes;
  std::vector<double> packed(static_cast<std::size_t>(blocks) * blockSize, 0.0);
  for (int u = 0; u < units && n > 0; ++u) {
    double* lane = packed.data() + static_cast<std::size_t>(u / kLanes) * blockSize + u % kLanes;
    const double* w = weightRows[u];
    for (int j = 0; j < n; ++j) lane[static_cast<std::size_t>(j) * kLanes] = w[j];
  }

  std::vector<double> best(static_cast<std::size_t>(rows), 0.0);
  std::fill(winners, winners + rows, -1);
  const Tiles tiles = TilesFor(kernel);
  // A run of blocks of about 256 KiB stays in the second-level cache while
  // every row is matched against it.
  const int run = std::max(1, 4096 / std::max(n, 1));
  const double* in[kMaxWidth];
  for (int b0 = 0; b0 < blocks; b0 += run) {
    const int b1 = std::min(blocks, b0 + run);
    for (int r = 0; r < rows;) {
      const bool wide = rows - r >= tiles.width;
      const int count = wide ? tiles.width : 1;
      const TileFn tile = wide ? tiles.wide : tiles.single;
      for (int k = 0; k < count; ++k) in[k] = inputs + static_cast<std::ptrdiff_t>(r + k) * stride;
      for (int b = b0; b < b1; ++b) {
        const int base = b * kLanes;
        tile(packed.data() + static_cast<std::size_t>(b) * blockSize, n, in, &best[r], winners + r,
             base, std::min(kLanes, units - base));
      }
      r += count;
    }
  }
}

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
  FilteredSearch search(kernels, weightRows, units, n, nullptr);
  search.Bounds(input, lower, upper);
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
  FilteredSearch search(kernels, weightRows, units, n, stats);
  if (!search.Run(inputs, stride, tame, winners)) {
    if (stats != nullptr) stats->exactRows += static_cast<long long>(tame.size());
    ExactRows(kernel, weightRows, units, n, inputs, rows, stride, winners);
  }
}

}  // namespace kohport::detail
