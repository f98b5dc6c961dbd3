// Internal: the exact tile written once over Lanes8 (BestMatchLanes.h), for
// the source of each instruction set to instantiate. Everything has internal
// linkage, as in BestMatchLanes.h.
#ifndef KOHPORT_NEURALNETS_BESTMATCHEXACTTILE_H
#define KOHPORT_NEURALNETS_BESTMATCHEXACTTILE_H

#include <cstddef>

#include "NeuralNets/BestMatchLanes.h"

namespace kohport::detail {
namespace {

// The running winner of one input: a unit replaces it when its distance is
// strictly smaller, or, while there is none, when its distance is a number.
inline void Consider(double d, int unit, double& best, int& winner) {
  if (winner < 0 ? d == d : d < best) {
    best = d;
    winner = unit;
  }
}

inline void ConsiderLanes(const double* d, int lanes, int base, double& best, int& winner) {
  for (int l = 0; l < lanes; ++l) Consider(d[l], base + l, best, winner);
}

#if defined(KOHPORT_HAS_LANES8)
// A TileFn (BestMatchExact.h) for R rows: each lane's sum started at 0 and
// taken in input order, every difference, square and addition rounded on
// its own.
template <int R>
void ExactTile(const double* block, int n, const double* const* in, double* best, int* winner,
               int base, int lanes) {
  Lanes8 acc[R];
  for (int r = 0; r < R; ++r) acc[r] = Zero();
  for (int j = 0; j < n; ++j) {
    const Lanes8 w = Load(block + static_cast<std::size_t>(j) * 8);
    for (int r = 0; r < R; ++r) {
      const Lanes8 e = Broadcast(in[r][j]) - w;
      acc[r] = acc[r] + e * e;
    }
  }
  for (int r = 0; r < R; ++r) {
    // Nothing to do unless some lane is strictly below the running best (a
    // comparison with a NaN lane is false, as in Consider).
    if (winner[r] >= 0 && Bits(Less(acc[r], Broadcast(best[r]))) == 0) continue;
    double d[8];
    Store(d, acc[r]);
    ConsiderLanes(d, lanes, base, best[r], winner[r]);
  }
}
#endif

}  // namespace
}  // namespace kohport::detail

#endif
