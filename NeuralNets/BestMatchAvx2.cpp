// The best-match kernels for processors with AVX2, and the filter's for
// those with AVX2 and FMA. Compiled with -mavx2 -mfma; uses no
// standard-library templates (see BestMatchLanes.h). Without those flags
// (another compiler or processor family) it provides no kernels.
#include "NeuralNets/BestMatchExact.h"
#include "NeuralNets/BestMatchExactTile.h"
#include "NeuralNets/BestMatchFilterKernels.h"

namespace kohport::detail {

#if defined(__AVX2__)
ExactTiles ExactTilesAvx2() {
  return {4, ExactTile<4>, ExactTile<1>};
}

// Single input: 8 units straight from their rows, four inputs at a time
// turned from four rows into four lane vectors (a 4 x 4 transpose), so no
// repacking is needed.
int OneAvx2(const double* const* rows, int units, int n, const double* input, double& best,
            int winner) {
  const int whole = units - units % 8;
  const int nj = n - n % 4;
  for (int i = 0; i < whole; i += 8) {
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
    double d[8];
    _mm256_storeu_pd(d, lo);
    _mm256_storeu_pd(d + 4, hi);
    for (int l = 0; l < 8; ++l) {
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
#else
ExactTiles ExactTilesAvx2() {
  return {};
}

int OneAvx2(const double* const*, int, int, const double*, double&, int winner) {
  return winner;
}
#endif

#if defined(__AVX2__) && defined(KOHPORT_LANES_FUSED)
FilterKernels FilterKernelsAvx2() {
  FilterKernels k;
  k.width = 4;
  k.wide = FilterBlock<4>;
  k.single = FilterBlock<1>;
  k.pruneWidth = 6;
  k.pruneFilter = FilterBlock<6>;
  k.prefixWide = PrefixBlock<6>;
  k.prefixSingle = PrefixBlock<1>;
  k.guessWide = GuessBlocks<6>;
  k.guessSingle = GuessBlocks<1>;
  k.ballWidth = 4;
  k.ballWide = FilterBlock<4>;
  k.gapWide = BallGaps<4>;
  k.gapSingle = BallGaps<1>;
  k.floatPair = FloatPair<4, false>;
  k.floatBallPair = FloatPair<4, false>;
  k.floatPairTwo = FloatPair<4, true>;
  k.floatBallPairTwo = FloatPair<4, true>;
  k.floatGaps = FloatGaps<4>;
  return k;
}
#else
FilterKernels FilterKernelsAvx2() {
  return {};
}
#endif

}  // namespace kohport::detail
