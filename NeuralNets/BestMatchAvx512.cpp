// The best-match kernels for processors with AVX-512 (the filter's also use
// its fused multiply-adds). Compiled with -mavx512f -mfma; uses no
// standard-library templates (see BestMatchLanes.h). Without those flags
// (another compiler or processor family) it provides no kernels.
#include "NeuralNets/BestMatchExact.h"
#include "NeuralNets/BestMatchExactTile.h"
#include "NeuralNets/BestMatchFilterKernels.h"

namespace kohport::detail {

#if defined(__AVX512F__)
ExactTiles ExactTilesAvx512() {
  return {8, ExactTile<8>, ExactTile<1>};
}

FilterKernels FilterKernelsAvx512() {
  FilterKernels k;
  k.width = 8;
  k.wide = FilterBlock<8>;
  k.single = FilterBlock<1>;
  k.pruneWidth = 16;
  k.pruneFilter = FilterBlock<16>;
  k.prefixWide = PrefixBlock<16>;
  k.prefixSingle = PrefixBlock<1>;
  k.guessWide = GuessBlocks<16>;
  k.guessSingle = GuessBlocks<1>;
  k.pair = FilterPair<8>;
  k.ballWidth = 8;
  k.ballWide = FilterBlock<8>;
  k.ballPair = FilterPair<8>;
  k.gapWide = BallGaps<8>;
  k.gapSingle = BallGaps<1>;
  k.floatPair = FloatPair<8, false>;
  k.floatBallPair = FloatPair<8, false>;
  k.floatPairTwo = FloatPair<8, true>;
  k.floatBallPairTwo = FloatPair<8, true>;
  k.floatGaps = FloatGaps<8>;
  return k;
}
#else
ExactTiles ExactTilesAvx512() {
  return {};
}

FilterKernels FilterKernelsAvx512() {
  return {};
}
#endif

}  // namespace kohport::detail
