// The map as comma-separated values, which R's read.csv and any spreadsheet
// open: a header line "unit,coord0,...,coordD-1,w1,...,wn" (coordinates
// numbered as kohmap map numbers them), then one line per unit in unit-index
// order with its index, its D grid coordinates and its n
// weights at 17 significant digits. R kohonen's `codes` matrix is the weight
// columns.
#ifndef KOHPORT_MAPFILES_CSVFORMAT_H
#define KOHPORT_MAPFILES_CSVFORMAT_H

#include <string>
#include <string_view>

#include "MapFiles/MapArray.h"

namespace kohport {

std::string WriteCsv(const MapArray& map);

// Reads what WriteCsv writes (LF or CR LF line ends, blank lines skipped).
// The grid sizes are the largest coordinates plus one; every line must name
// the next unit index and that unit's coordinates on this grid. Throws
// FormatError with a one-line message ("line N: ...") otherwise.
MapArray ReadCsv(std::string_view text);

}  // namespace kohport

#endif
