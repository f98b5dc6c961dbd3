// Internal: the filter of the batch best match, its proven bound and its
// plan (how the weights are laid out for it), shared by the filtered search
// and the kernels compiled for each instruction set.
//
// Let D be a unit's distance as the definition computes it and S the same
// sum in exact real arithmetic. The filter computes, with fused
// multiply-adds and several rows and units at a time (a small matrix
// multiply),
//   s = fl(X + W),  A = fl(s - 2p),  E = fl(c s + tiny),
// where X = ||x||^2 and W = ||w||^2 are summed in four running partial sums
// (each square passes through at most n roundings), p = x.w is
// accumulated with one rounding per input, c = (5n + 32)u, u = 2^-53 and
// tiny = 2^-1000. With gamma_k = ku / (1 - ku), xx, ww and x.w the exact
// values, and every input and weight at most 2^400 in magnitude with
// n <= 2^20 (so nothing overflows):
//  1. |X - xx| <= gamma_n xx and |W - ww| <= gamma_n ww (sums of
//     non-negative terms, each through at most n roundings); |p - x.w|
//     <= gamma_n sum |x_j w_j|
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

#ifndef KOHPORT_NEURALNETS_BESTMATCHFILTER_H
#define KOHPORT_NEURALNETS_BESTMATCHFILTER_H

#include <cstddef>

#include "NeuralNets/BestMatchKernels.h"

namespace kohport::detail {

constexpr int kLanes = 8;  // units per packed block
constexpr double kRoundoff = 0x1p-53;
constexpr double kTiny = 0x1p-1000;
constexpr double kTameLimit = 0x1p400;
constexpr int kMaxFilterInputs = 1 << 20;
constexpr int kMaxStops = 24;
constexpr int kMaxTile = 16;  // rows per tile, at most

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
  // Where block b's norms at stop s start.
  std::size_t NormsAt(int s, int b) const {
    return (static_cast<std::size_t>(s) * blocks + b) * kLanes;
  }
};

// The plan for n inputs and `blocks` blocks of units (c from n).
FilterPlan PlanFor(int n, int blocks);

// Whether every one of the n values is at most `limit` (a positive number)
// in magnitude, and so not a NaN; sets `reaches` when one is at least
// `least` in magnitude (and leaves it as it was otherwise).
bool MagnitudesWithin(const double* v, std::size_t n, double limit, double least, bool& reaches);

// Whether every one of the n values is a number of magnitude at most 2^400.
bool Tame(const double* v, std::size_t n);

// The squared norm of v over each stop's prefix, in four partial sums.
void PrefixNorms(const FilterPlan& p, const double* v, double* out);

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
// The scan's filter over two blocks b and b1 at once, all inputs, no
// checks: as FilterFn, block b's results in mask[0..R) and lower[0..8R),
// block b1's after them, except that every lane of a row's T ends at the
// smallest of them. Returns whether any mask bit is set.
using PairFn = bool (*)(const FilterPlan&, const double* packed, const double* norms, int b, int b1,
                        FilterTile&, unsigned* mask, double* lower);
// The first check, at the first stop, of block b for R rows: sets bit l of
// live[r] when row r's lane l has L <= T there; returns whether any bit is
// set. `low` holds W' of the first stop, [block][lane].
using PrefixFn = bool (*)(const FilterPlan&, const double* packed, const double* low, int b,
                          const FilterTile&, unsigned* live);

// The balls' gaps (see BallScan): for R rows and the 8 centres of block cb
// of a plan of one stop, sqrt(max(L, 0)) * low - reach[8 cb + lane] at
// gap[r * stride + 8 cb + lane].
using GapFn = void (*)(const FilterPlan&, const double* packed, const double* norms, int cb,
                       const FilterTile&, double low, const double* reach, double* gap,
                       std::size_t stride);

// The single-precision pass. Where every weight and input is at most 2^40
// in magnitude and n <= 1024, the scans may filter in floats, whose
// multiply-adds run twice as many lanes. With v' the float nearest v (off
// by at most u|v| + eta, u = 2^-24, eta = 2^-150 with gradual underflow),
// X' and W' the floats nearest the norms X and W above, and p' = x'.w'
// accumulated in floats with fused steps, the pass computes
//   s = fl(X' + W'),  A = fl(s - 2p'),  E = fl(c s + tiny)
// in floats, with c = (5n + 32)u and tiny = 2^-80. As in the derivation
// above (u for the conversions of X, W and of each input and weight, whose
// products are then off by at most (2u + u^2)|x_j w_j| plus eta-terms):
//   |A - D| <= ((n + 8)u) (xx + ww) + tau,
// where tau < 2^-90 gathers every eta-term (n terms of at most
// 2^-150 * 2^42 each) and the definition's own error, at most
// 2 gamma_(n+2) (xx + ww) in doubles, is far below u (xx + ww). Nothing
// overflows: s <= 2n 2^80 = 2^91. E exceeds that by (4n + 23)u s + tiny/2,
// more than the rounding of A - E or A + E, so L = fl(A - E) <= D <=
// fl(A + E) = U as before. T enters the pass as a float no smaller than
// T (rounded up with a margin), and every U it returns is the float
// itself, an upper bound of its unit's D; so the pass prunes and lowers
// bounds exactly as the filter in doubles does, only less tightly.
constexpr int kMaxFloatInputs = 1024;
constexpr double kFloatLimit = 0x1p40;
constexpr float kFloatTiny = 0x1p-80f;
constexpr float kFloatPaddingNorm = 0x1p100f;

// R rows in floats, for the single-precision pass.
struct FloatTile {
  const float* x[kMaxTile];  // the rows' inputs
  float xn[kMaxTile];        // their norms X'
  float bound[kMaxTile];     // T, as a float no smaller than T
  // For the second-best unit as well: per row, the smallest and the
  // second-smallest U kept so far (+infinity before; see FloatPairFn).
  float first[kMaxTile];
  float second[kMaxTile];
};

// Blocks b and b1 (b != b1) of the single-precision panels ([block][input]
// [lane], one stretch of all n inputs per block) against R rows: lowers
// each row's bound to the smallest U of the 16 units, sets bit l of mask[r]
// (lanes 0-7 block b's, 8-15 block b1's) where L <= T, stores the L of such
// rows (lower[r * 16 + l]) and returns whether any bit is set. `norms` holds
// W' per [block][lane], `slack` c. The form for the second-best unit lowers
// T to a bound of the second-smallest distance instead: a tile meets each
// of its units once, so the two smallest U it keeps belong to two units,
// and the larger of two U of two units bounds the second-smallest
// distance. It keeps the two smallest U of each call where some U is below
// T; a call whose U are all at or above T cannot bring T down (as the
// larger of a pair, or alone) and is passed over.
using FloatPairFn = bool (*)(const float* packed, const float* norms, int n, int b, int b1,
                             float slack, FloatTile&, unsigned* mask, float* lower);

// The balls' gaps in single precision: as GapFn, for the centres of blocks
// cb and cb1 (cb1 == cb: cb alone) of the centres' single-precision panels,
// with each root shrunk by 1 - 2^-21 in floats instead of by `low` (the
// float rounding of the root and of the product stays below the 2^-22 this
// takes off, and c < 2^-22 for n <= 1024, so no gap is larger than with
// `low`), then the reach subtracted in doubles. Also keeps, per row r and
// lane l of the pair, the smallest root met so far in nearest[16 r + l]
// and the block of centres it was met in in block[16 r + l] (as a float;
// the first such block where roots tie).
using FloatGapFn = void (*)(const float* packed, const float* norms, int n, int cb, int cb1,
                            float slack, const FloatTile&, const double* reach, double* gap,
                            std::size_t stride, float* nearest, float* block);

// One instruction set's filter kernels.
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
  // The ball scan's tiles: ballWidth rows (0: no ball scan).
  int ballWidth = 0;
  FilterFn ballWide = nullptr;
  PairFn ballPair = nullptr;  // null: one block at a time
  GapFn gapWide = nullptr;
  GapFn gapSingle = nullptr;
  // The single-precision pass, `width` and `ballWidth` rows (null: none).
  FloatPairFn floatPair = nullptr;
  FloatPairFn floatBallPair = nullptr;
  FloatPairFn floatPairTwo = nullptr;  // the forms for the second-best unit
  FloatPairFn floatBallPairTwo = nullptr;
  FloatGapFn floatGaps = nullptr;  // `ballWidth` rows
};

// The filter kernels of `kernel` on this processor (width 0: none; the
// filter needs fused multiply-adds).
FilterKernels FilterKernelsFor(MatchKernel kernel);

// Defined by the sources compiled for AVX2 with FMA and for AVX-512 (width
// 0 when this build has not compiled them). Call only where the processor
// has those instructions.
FilterKernels FilterKernelsAvx2();
FilterKernels FilterKernelsAvx512();

}  // namespace kohport::detail

#endif
