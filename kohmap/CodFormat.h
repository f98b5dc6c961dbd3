// The SOM_PAK codebook text (.cod), which SOM_PAK and the MATLAB SOM Toolbox
// (som_read_cod) open.
//
// Layout: a header line "dim topology xdim ydim neighbourhood", then one
// line per unit holding its dim weights, SOM_PAK's x index running fastest.
// Orientation: our unit index is X * sy + Y with Y fastest, so our Y is
// SOM_PAK's x (xdim = sy) and our X is SOM_PAK's y (ydim = sx); the lines
// come in our unit-index order.
#ifndef KOHMAP_CODFORMAT_H
#define KOHMAP_CODFORMAT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "kohmap/MapArray.h"

namespace kohmap {

// The text of `map` as a codebook of topology "rect" and neighbourhood
// "bubble", weights at 17 significant digits (so reading them back gives
// the same doubles). Throws FormatError for a map of other than two
// dimensions.
std::string WriteCod(const MapArray& map);

struct CodContent {
  MapArray map;                    // sizes {ydim, xdim}
  std::string neighbourhood;       // as the header names it
  std::int64_t labelledUnits = 0;  // unit lines that carried labels (dropped)
};

// Reads a codebook text. Accepts what SOM_PAK writes: '#' comment lines and
// blank lines anywhere, blanks or tabs between fields, CR LF line ends,
// labels after a unit's weights (counted and dropped). Throws FormatError
// with a one-line message ("line N: ...") for a missing or malformed header,
// a topology other than "rect" (a "hexa" map would change meaning on our
// rectangular grid), a missing component "x", a line with another number of
// weights than dim, a weight that is not a number, and another number of
// unit lines than xdim * ydim. Declared sizes are checked against the text's
// length before anything is allocated for them.
CodContent ReadCod(std::string_view text);

}  // namespace kohmap

#endif
