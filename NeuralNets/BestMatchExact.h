// Internal: the exact kernels of the best match. They compute every unit's
// distance as the definition sums it (see BestMatchKernels.h) and keep the
// running winner in unit order.
#ifndef KOHPORT_NEURALNETS_BESTMATCHEXACT_H
#define KOHPORT_NEURALNETS_BESTMATCHEXACT_H

#include "NeuralNets/BestMatchKernels.h"

namespace kohport::detail {

// R input rows in[0..R) against one packed block of 8 units: `block` holds
// n groups of 8 weights (input j of lanes 0..7), lanes at or above `lanes`
// are padding and never considered. Row r's running winner (winner[r], -1
// while there is none) and its distance best[r] are updated with units
// base + l in lane order.
using TileFn = void (*)(const double* block, int n, const double* const* in, double* best,
                        int* winner, int base, int lanes);

// One kernel's tiles.
struct ExactTiles {
  int width = 0;            // inputs per wide tile, at most 8; 0: not compiled in
  TileFn wide = nullptr;    // `width` inputs at a time
  TileFn single = nullptr;  // one input, for the rows left over
};

// The tiles of a supported kernel.
ExactTiles ExactTilesFor(MatchKernel kernel);

// Defined by the sources compiled for AVX2 and for AVX-512 (width 0 when
// this build has not compiled them). Call only where the processor has
// those instructions.
ExactTiles ExactTilesAvx2();
ExactTiles ExactTilesAvx512();

// One input against units [0, units rounded down to 8) straight from their
// rows (no repacking), 8 at a time; continues the running winner (best,
// winner) and returns the winner. Defined by the AVX2 source; returns
// `winner` unchanged when that source was compiled without AVX2.
int OneAvx2(const double* const* rows, int units, int n, const double* input, double& best,
            int winner);

// One input against units [first, units), four at a time, without vector
// instructions; continues and returns the running winner.
int ScalarOne(const double* const* rows, int first, int units, int n, const double* input,
              double& best, int winner);

// Every unit's exact distance for `rows` inputs (row r at inputs + r *
// stride), winners (or -1) into winners[r].
void ExactRows(MatchKernel kernel, const double* const* weightRows, int units, int n,
               const double* inputs, int rows, int stride, int* winners);

}  // namespace kohport::detail

#endif
