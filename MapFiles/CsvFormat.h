// The map as comma-separated values, which R's read.csv and any spreadsheet
// open: a header line "unit,coord0,...,coordD-1,w1,...,wn" (coordinates
// numbered as kohmap map numbers them; the inputs' names in place of
// w1,...,wn when the map has them), then one line per unit in unit-index
// order with its index, its D grid coordinates and its n weights at 17
// significant digits. Fields are quoted as RFC 4180 has it when they must
// be (a name with a comma or a quote in it).
//
// R kohonen's codebook as `write.csv(getCodes(s), "codes.csv")` writes it is
// read too: a header of an empty field and the variables' names, then one
// line per unit, its row name ("V1", ...) and its weights, the units in R's
// order (PlaceRUnits). It holds no grid.
#ifndef KOHPORT_MAPFILES_CSVFORMAT_H
#define KOHPORT_MAPFILES_CSVFORMAT_H

#include <string>
#include <string_view>

#include "MapFiles/MapArray.h"

namespace kohport {

std::string WriteCsv(const MapArray& map);

struct CsvContent {
  MapArray map;
  // An R kohonen codebook: map.sizes is one dimension of all the units,
  // which are in R's order.
  bool rCodebook = false;
};

// Reads what WriteCsv writes, or an R kohonen codebook (LF or CR LF line
// ends, blank lines skipped, quoted fields as RFC 4180 has them, a quoted
// field closing on its line). The grid sizes are the largest coordinates
// plus one; every line must name the next unit index and that unit's
// coordinates on this grid. The header's names become map.names unless they
// are w1,...,wn. Throws FormatError with a one-line message ("line N: ...")
// otherwise.
CsvContent ReadCsvContent(std::string_view text);
// ReadCsvContent(text).map.
MapArray ReadCsv(std::string_view text);

// R kohonen lays out somgrid(xdim, ydim) in ydim rows of xdim units, numbered
// row by row, and on a hexagonal grid shifts the first row and every other
// one half a unit along the row, where this library shifts the second: on a
// grid of sizes {ydim, xdim} R's unit j * xdim + i (from 0) is the unit
// (j, i) on a rectangular grid and (j, xdim - 1 - i), the same grid seen in a
// mirror, on a hexagonal one. Puts the units of `map`, whose sizes and
// topology are set and whose units are in R's order, in this library's
// order.
void PlaceRUnits(MapArray& map);

}  // namespace kohport

#endif
