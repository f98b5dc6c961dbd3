#include "NeuralNets/BestMatchFilter.h"

#include <cmath>

namespace kohport::detail {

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

void PrefixNorms(const FilterPlan& p, const double* v, double* out) {
  double sum = 0.0;
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    for (; j < p.stop[s]; ++j) sum = sum + v[j] * v[j];
    out[s] = sum;
  }
}

namespace {

bool DetectFma() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
#else
  return false;
#endif
}

}  // namespace

FilterKernels FilterKernelsFor(MatchKernel kernel) {
  if (kernel != MatchKernel::kAvx2 && kernel != MatchKernel::kAvx512) return {};
  static const bool fma = DetectFma();
  if (!fma || !MatchKernelSupported(kernel)) return {};
  return kernel == MatchKernel::kAvx512 ? FilterKernelsAvx512() : FilterKernelsAvx2();
}

}  // namespace kohport::detail
