// What the fuzz harnesses share: the failure that libFuzzer reports, and the
// reader limits under which the network harnesses run (small enough that
// every accepted input is checked quickly).
#ifndef KOHPORT_FUZZ_FUZZCOMMON_H
#define KOHPORT_FUZZ_FUZZCOMMON_H

#include <cstdlib>

#include "FileHandler/ReaderLimits.h"

namespace kohport::fuzz {

// A broken property: abort, which the fuzzer reports with the input.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

inline ReaderLimits FuzzLimits() {
  ReaderLimits limits;
  limits.maxLayers = 16;
  limits.maxLayerNeurons = 256;
  limits.maxNeurons = 1024;
  limits.maxArcs = 4096;
  limits.maxDimensions = 16;
  return limits;
}

}  // namespace kohport::fuzz

#endif
