// Internal: the filtered search of the batch best match (how it finds
// the winners with the filter of BestMatchFilter.h and exact sums of the
// few units that could still win).
#ifndef KOHPORT_NEURALNETS_BESTMATCHFILTEREDSEARCH_H
#define KOHPORT_NEURALNETS_BESTMATCHFILTEREDSEARCH_H

#include <vector>

#include "NeuralNets/BestMatchFilter.h"

namespace kohport::detail {

// The winners of the rows `which` (row r's inputs at inputs + which[r] *
// stride, every input tame) into winners[which[r]], through the filter
// `kernels` (width > 0). Requires 1 <= n <= kMaxFilterInputs, units >= 1
// and every weight tame. Returns false, having written nothing, when the
// rows call for a scan of every block but the exact kernels scan faster
// (few inputs). `stats`, when given, is added to.
bool FilteredRows(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                  const double* inputs, int stride, const std::vector<int>& which, int* winners,
                  MatchStats* stats);

// The filter's L and U of every unit for one input (see FilterBounds in
// BestMatchKernels.h); same requirements.
void FilteredBounds(const FilterKernels& kernels, const double* const* weightRows, int units, int n,
                    const double* input, double* lower, double* upper);

}  // namespace kohport::detail

#endif
