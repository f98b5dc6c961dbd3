#include "NeuralNets/BestMatchFilter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/TargetClones.h"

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

KOHPORT_CLONED bool MagnitudesWithin(const double* v, std::size_t n, double limit, double least,
                                     bool& reaches) {
  // On the bits, without an early exit, so that the loop runs several at a
  // time: the bits of a magnitude (sign cleared, so never negative) order
  // as the magnitudes do, and a NaN's lie above every number's.
  std::int64_t high;
  std::int64_t low;
  std::memcpy(&high, &limit, sizeof high);
  std::memcpy(&low, &least, sizeof low);
  std::int64_t outside = 0;
  std::int64_t big = 0;
  for (std::size_t j = 0; j < n; ++j) {
    std::int64_t bits;
    std::memcpy(&bits, &v[j], sizeof bits);
    const std::int64_t magnitude = bits & std::numeric_limits<std::int64_t>::max();
    outside |= static_cast<std::int64_t>(magnitude > high);
    big |= static_cast<std::int64_t>(magnitude >= low);
  }
  reaches = reaches || big != 0;
  return outside == 0;
}

bool Tame(const double* v, std::size_t n) {
  bool unused = false;
  return MagnitudesWithin(v, n, kTameLimit, kTameLimit, unused);
}

void PrefixNorms(const FilterPlan& p, const double* v, double* out) {
  // Four partial sums, for speed: any order of the sum keeps it within the
  // bound the filter allows for (gamma_n of the true sum of squares).
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  int j = 0;
  for (int s = 0; s < p.stops; ++s) {
    for (; j + 4 <= p.stop[s]; j += 4)
      for (int k = 0; k < 4; ++k) sum[k] = sum[k] + v[j + k] * v[j + k];
    for (; j < p.stop[s]; ++j) sum[0] = sum[0] + v[j] * v[j];
    out[s] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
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
