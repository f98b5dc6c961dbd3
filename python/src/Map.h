// kohport.Map: a Kohonen map held by the Python module. It owns the library's
// map (and, for a legacy file, its title and description) and is never
// changed after it is made, so views of its weights stay valid as long as
// the Map lives, and any number of threads may match rows against it.
//
// Every operation that takes arrays checks them first (Arrays.h); those that
// match rows release the GIL and split the rows across threads.
#ifndef KOHPORT_PYTHON_MAP_H
#define KOHPORT_PYTHON_MAP_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MapFiles/MapFile.h"
#include "NeuralNets/KohonenQuality.h"

namespace kohport::python {

class Map {
 public:
  // The map in the file at `path` (str, bytes or os.PathLike), in any map
  // format: `format` (a format's name) or, when None, the content tells.
  // What reading leaves out is a UserWarning. Throws MapFileError,
  // ArgumentError for another format name.
  static Map Load(pybind11::handle path, pybind11::handle format);
  // A map of the grid and weights of `weights`, shape (sizes..., n), on a
  // grid of topology `topology` ("rectangular" or "hexagonal") and
  // `toroidal`; see CheckWeights for what is refused, and ArgumentError for
  // another topology word or a grid the topology cannot have.
  static Map FromWeights(pybind11::handle weights, const std::string& topology = "rectangular",
                         bool toroidal = false);
  // Map.from_weights: as FromWeights, but a 2-D (units, n) array, which says
  // nothing of its grid, needs `grid` (a sequence of sizes whose product is
  // the number of units) and is refused without it. With `grid`, any array
  // of that many units in unit-index order is laid on it.
  static Map FromUserWeights(pybind11::handle weights, const std::string& topology, bool toroidal,
                             pybind11::handle grid);
  // The map that Map.__reduce__ described by its grid `sizes`, its number of
  // inputs, its weights (shape (sizes..., inputs)) and its topology; a map of
  // no units or no inputs too, which from_weights refuses.
  static Map FromState(const std::vector<int>& sizes, int inputs, pybind11::handle weights,
                       const std::string& topology, bool toroidal);

  // A map holding `network` (a new map, not read from a file).
  static Map FromNetwork(std::unique_ptr<TKohonenNetwork> network);
  // The library's map, for the training functions.
  const TKohonenNetwork& Network() const { return *file.map; }

  int Inputs() const;
  int Units() const;
  std::vector<int> Sizes() const;
  // "rectangular" or "hexagonal", and whether the grid wraps.
  std::string TopologyName() const;
  bool Toroidal() const;
  // The units x units float64 matrix of grid distances (GridGeometry::Distance).
  pybind11::array_t<double> UnitDistances() const;
  // "legacy" or "network" for a map read from a file, None otherwise.
  pybind11::object Format() const;
  // The legacy file's title and description, None otherwise.
  pybind11::object Title() const;
  pybind11::object Description() const;
  // The inputs' names as a tuple of str when the file had them (a map CSV's
  // header), None otherwise.
  pybind11::object Names() const;

  // The weights, shape (sizes..., n), read-only: a view into the map when its
  // storage is one block of rows (it keeps `self`, the Python Map, alive),
  // otherwise a copy.
  pybind11::array Weights(pybind11::handle self) const;
  // A fresh, writable copy of the weights in the same shape.
  pybind11::array_t<double> WeightsCopy() const;

  // Writes the map to `path` in `format`, any map format's name; what the
  // format loses is a UserWarning. Throws MapFileError, ArgumentError for
  // another format name.
  void Save(pybind11::handle path, const std::string& format, int digits) const;

  // The best-matching unit of every row (int64), and with `returnDistance`
  // also each row's exact squared distance to it (float64).
  pybind11::object BestMatch(pybind11::handle rows, bool returnDistance,
                             pybind11::handle threads) const;
  // Grid coordinates of unit indices: shape units.shape + (dimensions,).
  pybind11::array_t<std::int64_t> Coordinates(pybind11::handle units) const;
  // Quality totals over all rows, gathered in blocks of kQualityBlockRows
  // rows and merged in block order, whatever the thread count.
  QualityTotals Quality(pybind11::handle rows, const std::string& adjacency,
                        pybind11::handle threads) const;
  // Per unit, in unit-index order, a dict {label: count} of the labels of the
  // rows it wins, as TKohonenNetwork::LabelMap sums them.
  pybind11::list Labels(pybind11::handle rows, pybind11::handle labels) const;

  std::string Repr() const;

 private:
  explicit Map(MapFile file, bool fromFile);

  MapFile file;
  bool fromFile;
};

// Converts the legacy map file `oldPath` into the network description file
// `newPath` as the kohport command does. Throws MapFileError.
void Convert(pybind11::handle oldPath, pybind11::handle newPath);

}  // namespace kohport::python

#endif
