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

#include "kohmap/MapArray.h"
#include "kohmap/Viridis.h"

namespace kohmap {

// Twenty distinct colours for categories (majority labels), in the order
// they are given out; more categories than these repeat them.
const std::vector<Rgb>& CategoryPalette();

// Each unit's mean Euclidean distance (in weight space) to its grid
// neighbours under `adjacency` on the map's grid and topology
// (GridGeometry::Neighbours: 6 on a hexagonal grid, wrapped ones on a torus),
// in unit-index order; NaN for a unit without neighbours. Throws FormatError
// for a grid the topology cannot have.
std::vector<double> UMatrix(const MapArray& map, kohport::Adjacency adjacency);

// `name` names the map in the titles; `adjacency` names the rule ("all" or
// "edges").
std::string DrawUMatrix(const MapArray& map, const std::string& name,
                        const std::vector<double>& umatrix, const std::string& adjacency);
// The planes of the inputs `planes` (counted from 0), one panel each.
std::string DrawPlanes(const MapArray& map, const std::string& name,
                       const std::vector<int>& planes);
// `hits` per unit in unit-index order.
std::string DrawHits(const MapArray& map, const std::string& name,
                     const std::vector<std::int64_t>& hits);
// Each unit's majority label in unit-index order, empty for a unit no row
// won. Labels are coloured in the order they sort.
std::string DrawMajority(const MapArray& map, const std::string& name,
                         const std::vector<std::string>& majority);

}  // namespace kohmap

#endif
