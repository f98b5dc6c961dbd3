// Internal: the filter's kernels written once over Lanes8
// (BestMatchLanes.h), for the sources compiled with fused multiply-adds to
// instantiate (see FilterFn and its neighbours in BestMatchFilter.h for what
// each computes, and the derivation there for why the bounds hold).
// Everything has internal linkage, as in BestMatchLanes.h; the plan's
// addresses are computed here rather than through FilterPlan's member
// functions for the same reason.
#ifndef KOHPORT_NEURALNETS_BESTMATCHFILTERKERNELS_H
#define KOHPORT_NEURALNETS_BESTMATCHFILTERKERNELS_H

#include <cstddef>

#include "NeuralNets/BestMatchFilter.h"
#include "NeuralNets/BestMatchLanes.h"

#if defined(KOHPORT_LANES_FUSED)
namespace kohport::detail {
namespace {

constexpr double kInfinity = __builtin_inf();

// Panel s of block b, less `j` inputs, so that input j of the panel is at
// [j * 8].
inline const double* PanelOf(const FilterPlan& p, const double* packed, int s, int b, int j) {
  const int start = s == 0 ? 0 : p.stop[s - 1];
  return packed + p.offset[s] + static_cast<std::size_t>(b) * (p.stop[s] - start) * kLanes -
         static_cast<std::ptrdiff_t>(j) * kLanes;
}

inline const double* NormsOf(const FilterPlan& p, const double* norms, int s, int b) {
  return norms + (static_cast<std::size_t>(s) * p.blocks + b) * kLanes;
}

inline const double* At(const double* panel, int j) {
  return panel + static_cast<std::ptrdiff_t>(j) * kLanes;
}

template <int R>
bool FilterBlock(const FilterPlan& p, const double* packed, const double* norms, int b,
                 FilterTile& t, bool check, unsigned* mask, double* lower) {
  Lanes8 acc[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = Zero();
  const Lanes8 two = Broadcast(2.0);
  const Lanes8 slack = Broadcast(p.slack);
  const Lanes8 tiny = Broadcast(kTiny);
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    const double* panel = PanelOf(p, packed, s, b, j);
    for (const int end = p.stop[s]; j < end; ++j) {
      const Lanes8 w = Load(At(panel, j));
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) acc[r] = MulAdd(Broadcast(t.x[r][j]), w, acc[r]);
    }
    const bool last = s + 1 == p.stops;
    if (!last && !check) continue;
    const Lanes8 wn = Load(NormsOf(p, norms, s, b));
    unsigned live = 0;
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const Lanes8 sum = Broadcast(t.xn[r][s]) + wn;
      const Lanes8 a = NegMulAdd(two, acc[r], sum);
      const Lanes8 e = MulAdd(slack, sum, tiny);
      const Lanes8 lo = a - e;
      if (last) {
        const Lanes8 old = Load(t.bound[r]);
        const Lanes8 up = a + e;
        const Lanes8 bound = Select(Less(up, old), up, old);
        Store(t.bound[r], bound);
        const unsigned m = Bits(LessEqual(lo, bound));
        mask[r] = m;
        if (m != 0) Store(lower + r * kLanes, lo);
      } else {
        live |= Bits(LessEqual(lo, Load(t.bound[r])));
      }
    }
    if (!last && live == 0) return false;
  }
  return true;
}

template <int R>
void GuessBlocks(const FilterPlan& p, const double* packed, const double* norms,
                 const FilterTile& t, int* guess, double* dist) {
  const int k = p.stop[0];
  const Lanes8 two = Broadcast(2.0);
  Lanes8 best[R], where[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    best[r] = Broadcast(kInfinity);
    where[r] = Zero();
  }
  for (int b = 0; b < p.blocks; ++b) {
    const double* block = PanelOf(p, packed, 0, b, 0);
    Lanes8 acc[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = Zero();
    for (int j = 0; j < k; ++j) {
      const Lanes8 w = Load(At(block, j));
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) acc[r] = MulAdd(Broadcast(t.x[r][j]), w, acc[r]);
    }
    const Lanes8 wn = Load(NormsOf(p, norms, 0, b));
    const Lanes8 here = Broadcast(static_cast<double>(b));
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const Lanes8 a = NegMulAdd(two, acc[r], wn);
      const Mask8 closer = Less(a, best[r]);
      best[r] = Select(closer, a, best[r]);
      where[r] = Select(closer, here, where[r]);
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    double w[kLanes];
    Store(dist + r * kLanes, best[r]);
    Store(w, where[r]);
    for (int l = 0; l < kLanes; ++l) guess[r * kLanes + l] = static_cast<int>(w[l]) * kLanes + l;
  }
}

// Block b's bounds from its accumulated products: lowers every lane of the
// row's bound to the smallest U or T of any lane (each is a bound on the
// row's smallest distance, whichever unit it came from), returns the lanes
// with L <= T and stores their L.
inline unsigned Finish(const FilterPlan& p, Lanes8 acc, Lanes8 wn, double xn, double* bound,
                       double* lower) {
  const Lanes8 sum = Broadcast(xn) + wn;
  const Lanes8 a = NegMulAdd(Broadcast(2.0), acc, sum);
  const Lanes8 e = MulAdd(Broadcast(p.slack), sum, Broadcast(kTiny));
  const Lanes8 lo = a - e;
  const Lanes8 old = Load(bound);
  const Lanes8 up = a + e;
  const Lanes8 lowered = Smallest(Select(Less(up, old), up, old));
  Store(bound, lowered);
  const unsigned m = Bits(LessEqual(lo, lowered));
  if (m != 0) Store(lower, lo);
  return m;
}

// Two blocks b and b1 side by side: each input's broadcast serves 16 units,
// so the loop does more multiply-adds per load than one block can. Returns whether
// any lane of any row is a candidate.
template <int R>
bool FilterPair(const FilterPlan& p, const double* packed, const double* norms, int b, int b1,
                FilterTile& t, unsigned* mask, double* lower) {
  Lanes8 acc0[R], acc1[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc0[r] = acc1[r] = Zero();
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    const double* p0 = PanelOf(p, packed, s, b, j);
    const double* p1 = PanelOf(p, packed, s, b1, j);
    for (const int end = p.stop[s]; j < end; ++j) {
      const Lanes8 w0 = Load(At(p0, j));
      const Lanes8 w1 = Load(At(p1, j));
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const Lanes8 x = Broadcast(t.x[r][j]);
        acc0[r] = MulAdd(x, w0, acc0[r]);
        acc1[r] = MulAdd(x, w1, acc1[r]);
      }
    }
  }
  const int last = p.stops - 1;
  const Lanes8 wn0 = Load(NormsOf(p, norms, last, b));
  const Lanes8 wn1 = Load(NormsOf(p, norms, last, b1));
  unsigned any = 0;
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    mask[r] = Finish(p, acc0[r], wn0, t.xn[r][last], t.bound[r], lower + r * kLanes);
    mask[R + r] = Finish(p, acc1[r], wn1, t.xn[r][last], t.bound[r], lower + (R + r) * kLanes);
    any |= mask[r] | mask[R + r];
  }
  return any != 0;
}

// The balls' gaps: for R rows and the 8 centres of block cb (a plan of one
// stop), sqrt(max(L, 0)) * low - reach at gap[r * stride + 8 cb + lane].
template <int R>
void BallGaps(const FilterPlan& p, const double* packed, const double* norms, int cb,
              const FilterTile& t, double low, const double* reach, double* gap,
              std::size_t stride) {
  Lanes8 acc[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = Zero();
  const double* panel = PanelOf(p, packed, 0, cb, 0);
  for (int j = 0; j < p.n; ++j) {
    const Lanes8 w = Load(At(panel, j));
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = MulAdd(Broadcast(t.x[r][j]), w, acc[r]);
  }
  const Lanes8 wn = Load(NormsOf(p, norms, 0, cb));
  const Lanes8 shrink = Broadcast(low);
  const Lanes8 far = Load(reach + static_cast<std::size_t>(cb) * kLanes);
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const Lanes8 sum = Broadcast(t.xn[r][0]) + wn;
    const Lanes8 a = NegMulAdd(Broadcast(2.0), acc[r], sum);
    const Lanes8 lo = a - MulAdd(Broadcast(p.slack), sum, Broadcast(kTiny));
    Store(gap + r * stride + static_cast<std::size_t>(cb) * kLanes,
          Sqrt(Max(lo, Zero())) * shrink - far);
  }
}

// acc[r] = x'.w' of row r with the 16 units of blocks b and b1 of the
// single-precision panels, accumulated in input order with fused steps.
template <int R>
inline void FloatProducts(const float* packed, int n, int b, int b1, const FloatTile& t,
                          Floats16* acc) {
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = Zero16();
  const float* p0 = packed + static_cast<std::size_t>(b) * n * kLanes;
  const float* p1 = packed + static_cast<std::size_t>(b1) * n * kLanes;
  for (int j = 0; j < n; ++j) {
    const Floats16 w = LoadPair(p0 + static_cast<std::ptrdiff_t>(j) * kLanes,
                                p1 + static_cast<std::ptrdiff_t>(j) * kLanes);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = MulAdd(Broadcast16(t.x[r][j]), w, acc[r]);
  }
}

// The single-precision pass over blocks b and b1 (see FloatPairFn); with
// Two, the form for the second-best unit.
template <int R, bool Two>
bool FloatPair(const float* packed, const float* norms, int n, int b, int b1, float slack,
               FloatTile& t, unsigned* mask, float* lower) {
  Floats16 acc[R];
  FloatProducts<R>(packed, n, b, b1, t, acc);
  const Floats16 wn = LoadPair(norms + static_cast<std::size_t>(b) * kLanes,
                               norms + static_cast<std::size_t>(b1) * kLanes);
  const Floats16 two = Broadcast16(2.0f);
  const Floats16 c = Broadcast16(slack);
  const Floats16 tiny = Broadcast16(kFloatTiny);
  unsigned any = 0;
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const Floats16 sum = Broadcast16(t.xn[r]) + wn;
    const Floats16 a = NegMulAdd(two, acc[r], sum);
    const Floats16 e = MulAdd(c, sum, tiny);
    const Floats16 upper = a + e;
    // T falls only where a lane is below T already: the reductions across
    // the lanes run only then.
    if (LessBits(upper, Broadcast16(t.bound[r])) != 0) {
      if (Two) {
        // The two smallest U of the 16 units, merged with those met before.
        const float least = Least(upper);
        const unsigned at = LessEqualBits(upper, Broadcast16(least));
        const float next = Least(Select(at & (0u - at), Broadcast16(__builtin_inff()), upper));
        const float first = t.first[r];
        const float older = t.second[r] < next ? t.second[r] : next;
        const float larger = first < least ? least : first;
        const float second = larger < older ? larger : older;
        t.first[r] = first < least ? first : least;
        t.second[r] = second;
        if (second < t.bound[r]) t.bound[r] = second;
      } else {
        const float up = Least(upper);
        if (up < t.bound[r]) t.bound[r] = up;
      }
    }
    const Floats16 lo = a - e;
    const unsigned m = LessEqualBits(lo, Broadcast16(t.bound[r]));
    mask[r] = m;
    if (m != 0) Store(lower + r * 2 * kLanes, lo);
    any |= m;
  }
  return any != 0;
}

// The balls' gaps in single precision (see FloatGapFn).
template <int R>
void FloatGaps(const float* packed, const float* norms, int n, int cb, int cb1, float slack,
               const FloatTile& t, const double* reach, double* gap, std::size_t stride,
               float* nearest, float* block) {
  Floats16 acc[R];
  FloatProducts<R>(packed, n, cb, cb1, t, acc);
  const Floats16 wn = LoadPair(norms + static_cast<std::size_t>(cb) * kLanes,
                               norms + static_cast<std::size_t>(cb1) * kLanes);
  const Floats16 two = Broadcast16(2.0f);
  const Floats16 c = Broadcast16(slack);
  const Floats16 tiny = Broadcast16(kFloatTiny);
  const Floats16 shrink = Broadcast16(1.0f - 0x1p-21f);
  const Lanes8 far0 = Load(reach + static_cast<std::size_t>(cb) * kLanes);
  const Lanes8 far1 = Load(reach + static_cast<std::size_t>(cb1) * kLanes);
  const bool both = cb1 != cb;
  float blocks[2 * kLanes];
  for (int l = 0; l < kLanes; ++l) {
    blocks[l] = static_cast<float>(cb);
    blocks[kLanes + l] = static_cast<float>(cb1);
  }
  const Floats16 here = Load16(blocks);
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const Floats16 sum = Broadcast16(t.xn[r]) + wn;
    const Floats16 lo = NegMulAdd(two, acc[r], sum) - MulAdd(c, sum, tiny);
    const Floats16 root = Sqrt(Max(lo, Zero16())) * shrink;
    float* near = nearest + r * 2 * kLanes;
    float* from = block + r * 2 * kLanes;
    const Floats16 before = Load16(near);
    Store(from, SelectLess(root, before, here, Load16(from)));
    Store(near, Min(root, before));
    double* row = gap + r * stride;
    Store(row + static_cast<std::size_t>(cb) * kLanes, Doubles<0>(root) - far0);
    if (both) Store(row + static_cast<std::size_t>(cb1) * kLanes, Doubles<1>(root) - far1);
  }
}

template <int R>
bool PrefixBlock(const FilterPlan& p, const double* packed, const double* low, int b,
                 const FilterTile& t, unsigned* live) {
  Lanes8 acc[R];
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) acc[r] = Zero();
  const double* panel = PanelOf(p, packed, 0, b, 0);
  for (int j = 0; j < p.stop[0]; ++j) {
    const Lanes8 w = Load(At(panel, j));
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) acc[r] = MulAdd(Broadcast(t.x[r][j]), w, acc[r]);
  }
  const Lanes8 wlow = Load(low + static_cast<std::size_t>(b) * kLanes);
  const Lanes8 two = Broadcast(2.0);
  unsigned any = 0;
#pragma GCC unroll 16
  for (int r = 0; r < R; ++r) {
    const Lanes8 lo = NegMulAdd(two, acc[r], Broadcast(t.xlow[r]) + wlow);
    live[r] = Bits(LessEqual(lo, Load(t.bound[r])));
    any |= live[r];
  }
  return any != 0;
}

}  // namespace
}  // namespace kohport::detail
#endif

#endif
