// What every fuzz harness checks with: a failed check aborts, which libFuzzer
// reports as a crash with the input that caused it.
#ifndef KOHPORT_FUZZ_FUZZCHECK_H
#define KOHPORT_FUZZ_FUZZCHECK_H

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kohport::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A refusal's message is one line.
inline void CheckOneLine(const char* message) {
  Check(std::strchr(message, '\n') == nullptr);
}

// The same doubles bit for bit, any NaN matching any NaN.
inline void CheckSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  Check(a.size() == b.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    Check((a[k] != a[k] && b[k] != b[k]) || std::memcmp(&a[k], &b[k], sizeof(double)) == 0);
}

}  // namespace kohport::fuzz

#endif
