// The SOM_PAK codebook text (.cod), which SOM_PAK and the MATLAB SOM Toolbox
// (som_read_cod) open.
//
// Layout: a header line "dim topology xdim ydim neighbourhood", then one
// line per unit holding its dim weights, SOM_PAK's x index running fastest.
// Orientation: our unit index is X * sy + Y with Y fastest, so our Y is
// SOM_PAK's x (xdim = sy) and our X is SOM_PAK's y (ydim = sx); the lines
// come in our unit-index order.
//
// Topology: "rect" or "hexa". SOM_PAK's hexagonal lattice shifts its odd
// rows y (counting from 0) half a unit to the right, along x; those rows
// are our rows X, shifted along Y, so a "hexa" codebook is our hexagonal
// grid unit for unit (NeuralNets/GridTopology.h). The header has no place
// for a torus: a toroidal map is written as the planar grid of its shape.
#ifndef KOHPORT_MAPFILES_CODFORMAT_H
#define KOHPORT_MAPFILES_CODFORMAT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "MapFiles/MapArray.h"

namespace kohport {

// The text of `map` as a codebook of topology "hexa" (a hexagonal map) or
// "rect" and neighbourhood "bubble", weights at 17 significant digits (so
// reading them back gives the same doubles). Whether the map is toroidal is
// not written. Throws FormatError for a map of other than two dimensions.
std::string WriteCod(const MapArray& map);

struct CodContent {
  MapArray map;                    // sizes {ydim, xdim}, the header's shape, planar
  std::string neighbourhood;       // as the header names it
  std::int64_t labelledUnits = 0;  // unit lines that carried labels (dropped)
};

// Reads a codebook text. Accepts what SOM_PAK writes: '#' comment lines and
// blank lines anywhere, blanks or tabs between fields, CR LF line ends,
// labels after a unit's weights (counted and dropped). Throws FormatError
// with a one-line message ("line N: ...") for a missing or malformed header,
// a topology other than "rect" and "hexa", a missing component "x", a line
// with another number of
// weights than dim, a weight that is not a number, and another number of
// unit lines than xdim * ydim. Declared sizes are checked against the text's
// length before anything is allocated for them.
CodContent ReadCod(std::string_view text);

}  // namespace kohport

#endif
