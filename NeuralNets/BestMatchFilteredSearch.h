// Internal: the filtered search of the batch best match (how it finds
// the winners with the filter of BestMatchFilter.h and exact sums of the
// few units that could still win).
#ifndef KOHPORT_NEURALNETS_BESTMATCHFILTEREDSEARCH_H
#define KOHPORT_NEURALNETS_BESTMATCHFILTEREDSEARCH_H

#include <vector>

#include "NeuralNets/BestMatchFilter.h"

namespace kohport::detail {

// How FilteredRows searches.
struct FilterOptions {
  MatchStats* stats = nullptr;   // added to, when given
  const int* guesses = nullptr;  // per row (indexed as winners), a likely winner or -1
  int columns = 0;               // see MatchOptions
  bool two = false;              // the second-best units as well
  double boundScale = 1.0;  // c and the balls' reach are multiplied by it (1: the proven bounds)
};

// The winners of the rows `which` (row r's inputs at inputs + which[r] *
// stride, every input tame) into winners[which[r]], and with options.two
// the second-best units (the nearest other unit, ties to the lower index,
// -1 when there is none) into seconds[which[r]], through the filter
// `kernels` (width > 0). Requires 1 <= n <= kMaxFilterInputs and units >=
// 1. Returns false, having written nothing, when a weight is not tame, or
// when the rows call for a scan of every block but the exact kernels scan
// faster (few inputs).
bool FilteredRows(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                  const double* inputs, int stride, const std::vector<int>& which, int* winners,
                  int* seconds, const FilterOptions& options);

// The filter's L and U of every unit for one input (see FilterBounds in
// BestMatchKernels.h); the same requirements, and every weight tame.
void FilteredBounds(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                    const double* input, double* lower, double* upper);

// The single-precision pass's L and U of the one unit *weightRow for the
// input, or false when the pass cannot take them (see FloatFilterBounds in
// BestMatchKernels.h).
bool FilteredFloatBounds(const FilterKernels& kernels, const double* const* weightRow, int n,
                         const double* input, double& lower, double& upper);

}  // namespace kohport::detail

#endif
