// The pictures of `kohmap draw` as value grids and SVG documents: the
// U-matrix, component planes, hit counts and majority labels. Each builder
// takes the map and what was computed from data, and returns the SVG text.
// Maps of one dimension draw as one column; maps of more than two
// dimensions are refused (FormatError).
#ifndef KOHMAP_PICTURES_H
#define KOHMAP_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "MapFiles/MapArray.h"
#include "kohmap/Viridis.h"

namespace kohmap {

// Where grid row X = 0 is drawn: at the top (X grows downward, the
// default) or at the bottom (X grows upward, as R draws maps).
enum class Origin { Top, Bottom };

// Twenty distinct colours for categories (majority labels), in the order
// they are given out; more categories than these repeat them.
const std::vector<Rgb>& CategoryPalette();

// Each unit's mean Euclidean distance (in weight space) to its grid
// neighbours under `adjacency` on the map's grid and topology
// (GridGeometry::Neighbours: 6 on a hexagonal grid, wrapped ones on a torus),
// in unit-index order; NaN for a unit without neighbours. Throws FormatError
// for a grid the topology cannot have.
std::vector<double> UMatrix(const kohport::MapArray& map, kohport::Adjacency adjacency);

// `name` names the map in the titles; `adjacency` names the rule ("all" or
// "edges").
std::string DrawUMatrix(const kohport::MapArray& map, const std::string& name,
                        const std::vector<double>& umatrix, const std::string& adjacency,
                        Origin origin = Origin::Top);
// The planes of the inputs `planes` (counted from 0), one panel each.
std::string DrawPlanes(const kohport::MapArray& map, const std::string& name,
                       const std::vector<int>& planes, Origin origin = Origin::Top);
// `hits` per unit in unit-index order.
std::string DrawHits(const kohport::MapArray& map, const std::string& name,
                     const std::vector<std::int64_t>& hits, Origin origin = Origin::Top);
// Each unit's majority label in unit-index order, empty for a unit no row
// won. Labels are coloured in the order they sort.
std::string DrawMajority(const kohport::MapArray& map, const std::string& name,
                         const std::vector<std::string>& majority, Origin origin = Origin::Top);

// The rows of a data set mapped onto the map.
struct RowMapping {
  std::vector<int> winners;         // each row's unit, in row order
  std::vector<std::string> labels;  // each row's label, or none at all
};
// Every row as a dot in its winner, placed by its row number so the picture
// is the same each time, coloured by its label (labels coloured in the order
// they sort), black without labels. Maps of many rows draw `maxPoints` of
// them, evenly spread over the rows, and say so.
std::string DrawMapping(const kohport::MapArray& map, const std::string& name,
                        const RowMapping& rows, std::int64_t maxPoints,
                        Origin origin = Origin::Top);

}  // namespace kohmap

#endif
