// GridTopology: where a map's units lie on their grid, the grid distance
// between two units and which units are neighbours. The quality measures,
// the U-matrix, the pictures and training all take the grid from here.
//
// Units are numbered as TKohonenNetwork numbers them: the unit at
// coordinates (X, Y) of a 2-D grid of sizes {rows, columns} is X * columns +
// Y. The units lie in rows indexed by X (SOM_PAK's y), Y running along the
// row. On a rectangular grid unit (X, Y) is at (Y, X), and a grid of any
// dimension count is the same lattice in more dimensions. On a hexagonal
// grid (2-D only) every odd row X is shifted by half a unit along the row
// and rows are sqrt(3)/2 apart: unit (X, Y) is at (Y + (X odd ? 1/2 : 0),
// X * sqrt(3)/2), so every unit away from the border has 6 neighbours at
// distance 1. This is SOM_PAK's and the SOM Toolbox's layout; R kohonen
// shifts the even rows instead, so its unit x * xdim + y is our unit
// (x, xdim - 1 - y): the same grid seen in a mirror along the rows.
//
// A toroidal grid wraps every axis: the grid distance takes the shortest way
// around each axis, and units on opposite borders become neighbours. A
// toroidal hexagonal grid needs an even number of rows, so that the rows'
// shifts alternate across the seam too.
#ifndef KOHPORT_NEURALNETS_GRIDTOPOLOGY_H
#define KOHPORT_NEURALNETS_GRIDTOPOLOGY_H

#include <vector>

namespace kohport {

class TKohonenNetwork;

// Grid neighbourhood rule on a rectangular grid: All = coordinates differ by
// at most 1 in every dimension (8 neighbours on a 2-D grid); Edges = they
// differ by exactly 1 in one dimension and agree in the others (4
// neighbours). On a hexagonal grid both rules give the 6 units at grid
// distance 1.
enum class Adjacency { All, Edges };

enum class GridShape { Rectangular, Hexagonal };

// The layout of a map's grid; the default is the rectangular planar grid.
struct Topology {
  GridShape shape = GridShape::Rectangular;
  bool toroidal = false;
};

inline bool operator==(Topology a, Topology b) noexcept {
  return a.shape == b.shape && a.toroidal == b.toroidal;
}
inline bool operator!=(Topology a, Topology b) noexcept {
  return !(a == b);
}

// "rectangular" or "hexagonal".
const char* GridShapeName(GridShape shape) noexcept;

// The shape named `name` ("rectangular" or "hexagonal", any letter case)
// into `shape`; false, leaving `shape` alone, for any other word.
bool ParseGridShape(const char* name, GridShape& shape) noexcept;

// "rectangular", "hexagonal", "rectangular, toroidal" or "hexagonal,
// toroidal": how messages and `kohmap info` name a topology.
const char* TopologyName(Topology topology) noexcept;

// Refuses a topology that sizes cannot have: TException ("Bad Parameter",
// `location`) for a hexagonal grid whose dimension count is not 2, and for
// a toroidal hexagonal grid with an odd number of rows (sizes[0]). Sizes are
// not checked otherwise.
void CheckTopology(const std::vector<int>& sizes, Topology topology, const char* location);

// One grid: its sizes, its topology and the geometry they give. A value
// type; every operation only reads it.
class GridGeometry {
 public:
  // Throws TException ("Bad Parameter", "GridGeometry") with a one-line
  // message for a grid without dimensions, a size below 1, more units than
  // a signed 32-bit count holds, and what CheckTopology refuses.
  GridGeometry(std::vector<int> sizes, Topology topology);

  int Units() const { return units; }
  const std::vector<int>& Sizes() const { return sizes; }
  Topology GetTopology() const { return topology; }

  // The grid distance: the Euclidean distance between the units' positions,
  // on a toroidal grid the shortest way around each axis. Requires both
  // units on the grid (assertion), as every operation below does.
  double Distance(int u, int v) const;
  // The largest of the per-axis coordinate differences (each the shortest
  // way round on a toroidal grid): the distance R kohonen uses on
  // rectangular grids. Requires a rectangular grid (assertion).
  int ChessboardDistance(int u, int v) const;
  // The neighbours of u, in ascending unit index, u excluded: on a
  // hexagonal grid the units at grid distance 1 (whatever the rule), on a
  // rectangular grid those of `adjacency`.
  std::vector<int> Neighbours(int u, Adjacency adjacency) const;
  // Whether v is one of Neighbours(u, adjacency), without building the list.
  bool AreNeighbours(int u, int v, Adjacency adjacency) const;

  // The position of unit u on a 2-D grid, in units of the neighbour
  // distance: x along the row, y across the rows (see the file comment).
  // Requires a 2-D grid (assertion).
  void Position(int u, double& x, double& y) const;

 private:
  void CheckUnit(int u) const;
  // The shortest coordinate difference of u and v along axis k, given
  // their coordinates there.
  int AxisGap(int k, int cu, int cv) const;
  // On a hexagonal grid: the gaps in half units along the rows and in rows.
  void HexGaps(int u, int v, int& halfUnits, int& rows) const;

  std::vector<int> sizes;
  Topology topology;
  int units = 0;
};

// The grid of `map`: its grid sizes and its topology. Throws what
// TKohonenNetwork::CheckShape and CheckGrid throw (with `location`), and
// what the GridGeometry constructor throws.
GridGeometry GridOf(const TKohonenNetwork& map, const char* location = "GridOf");

}  // namespace kohport

#endif
