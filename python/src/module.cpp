// The extension module kohport._kohport: the Map class, load, convert and the
// exceptions. The package kohport (python/kohport) re-exports all of it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Errors.h"
#include "Map.h"
#include "Training.h"

namespace py = pybind11;
using kohport::python::Map;

namespace {

// The Map behind a method's self. An instance made by Map.__new__ alone
// holds no Map (its storage is not even zeroed): refused, never read.
const Map& Self(py::handle self) {
  // The type test comes first: only an instance of the bound Map class may be reinterpreted as
  // pybind11's instance record on the next lines.
  if (!py::isinstance<Map>(self)) throw py::type_error("self must be a kohport.Map");
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  // holder_constructed is true only once pybind11 has placed a Map in the instance, whether
  // through a static factory or through unpickling. An instance made by Map.__new__ alone fails
  // here with TypeError, and its storage is never read.
  if (!instance->get_value_and_holder(py::detail::get_type_info(typeid(Map))).holder_constructed())
    throw py::type_error(
        "this kohport.Map was never initialised; make maps with kohport.load or "
        "Map.from_weights");
  // Only after both checks is the Map value read.
  return self.cast<const Map&>();
}

// A const member function of Map as a method that checks its self first.
template <typename R, typename... Args>
auto Method(R (Map::*f)(Args...) const) {
  // The wrapper takes self as a plain handle, so every property and method bound through it passes
  // self through Self before calling the member. The other arguments keep the member's own
  // parameter types, so pybind11 converts them just as it would for the member bound directly.
  return [f](py::handle self, Args... args) -> R { return (Self(self).*f)(args...); };
}

}  // namespace

PYBIND11_MODULE(_kohport, m) {
  m.doc() = "Kohonen maps of the kohport library as NumPy arrays (the compiled part of kohport).";
  // KOHPORT_VERSION must be defined as a macro when this file is compiled.
  m.attr("__version__") = KOHPORT_VERSION;
  // The exception types are registered before any class or function that can raise them.
  kohport::python::RegisterErrors(m);
  // Every docstring begins with its own signature in Python terms; the
  // generated ones would name the binding's C++ argument types.
  py::options options;
  // py::options restores the earlier settings only when `options` is destroyed at the end of this
  // block. Every def below, including those in RegisterTraining, therefore gets no generated
  // signature, and each docstring supplies its own.
  options.disable_function_signatures();

  // Instance methods below are bound either through Method or through lambdas that call Self
  // themselves, so none of them reads an uninitialised Map.
  py::class_<Map> map(m, "Map", R"(A trained Kohonen map (self-organising map).

A Map holds a grid of units, each with a weight vector of ``inputs`` values.
Units are numbered in row-major (C) order of their grid coordinates, so
unit ``u`` of a 2-D map of sizes (m0, m1) sits at ``X = u // m1, Y = u % m1``.
Maps come from :func:`kohport.load` or :meth:`Map.from_weights` and never
change afterwards. Maps pickle (by their grid and weights), so they can be
sent to other processes, for instance Dask workers.

All methods that take data rows accept an array of shape (rows, inputs) of
any real dtype, C- or Fortran-ordered (converted to float64 as needed). Rows
must be finite and there must be at least one; anything else raises
ValueError. Methods that match rows release the GIL and split the rows
across ``threads`` threads (default: every core this process may use; more
than 256 are taken as 256); the results are identical for any thread count.)");

  // from_weights is bound to FromUserWeights, the only factory that takes `grid`; None means no
  // grid. For example, a (35, 4) array with grid (7, 5) gives a 7 x 5 map whose unit X * 5 + Y is
  // row X * 5 + Y. The weights property passes the Python self on to Weights, so a view can keep
  // this object alive.
  map.def_static(
         "from_weights", &Map::FromUserWeights, py::arg("weights"),
         py::arg("topology") = "rectangular", py::arg("toroidal") = false,
         py::arg("grid") = py::none(),
         R"(Map.from_weights(weights, topology="rectangular", toroidal=False, grid=None) -> Map

Builds a map from an array of shape (sizes..., n): a grid of the leading
sizes whose unit at grid position (X, Y, ...) has the weight vector
``weights[X, Y, ..., :]`` of n inputs. A 2-D array (units, n), such as R
kohonen's ``getCodes()`` gives, says nothing of its grid: ``grid`` gives it,
sizes in X, Y order (``grid=(7, 5)``; ``grid=(35,)`` for a one-dimensional
map), and without it such an array is refused. With ``grid``, the units are
the array's rows in unit-index order (X * sizes[1] + Y). Any real dtype is
converted to float64; the values are copied. Non-finite weights are kept (a
unit whose distance to a row is NaN never wins it).

``topology``: "rectangular" or "hexagonal" (2-D grids only: units lie in
rows X, every odd row shifted by half a unit along the row, rows sqrt(3)/2
apart, as SOM_PAK lays them out). ``toroidal=True`` wraps every axis; a
toroidal hexagonal grid needs an even number of rows (sizes[0]).

Raises ValueError for fewer than 2 dimensions, a 2-D array without ``grid``,
a ``grid`` that does not hold its units, a size of 0, more units or
weights than the library's 32-bit counts hold, another topology word, or a
grid that the topology cannot have.)")
      .def_property_readonly(
          "weights", [](py::handle self) { return Self(self).Weights(self); },
          R"(The weights, a read-only float64 array of shape (sizes..., inputs).

For a 2-D map, ``weights[X, Y, i]`` is input i's weight of the unit at grid
position (X, Y); ``weights.reshape(-1, inputs)[u]`` is unit u's vector. The
array is a view of the map's own storage where possible (no copy; it keeps
the map alive); use ``.copy()`` for a writable array.)")
      .def_property_readonly(
          "dimensions", [](py::handle self) { return py::tuple(py::cast(Self(self).Sizes())); },
          "The grid sizes, a tuple of ints (e.g. (6, 6)).")
      .def_property_readonly("topology", Method(&Map::TopologyName),
                             "The grid's shape: \"rectangular\" or \"hexagonal\" (str).")
      .def_property_readonly("toroidal", Method(&Map::Toroidal),
                             "Whether the grid wraps around every axis (bool).")
      .def("unit_distances", Method(&Map::UnitDistances),
           R"(unit_distances() -> numpy.ndarray

The grid distance between every two units, a float64 array of shape
(units, units) in unit-index order: the Euclidean distance between the
units' positions on the grid (neighbours in a row are 1 apart; on a
hexagonal grid every odd row is shifted by half a unit and rows are
sqrt(3)/2 apart), on a toroidal grid the shortest way around each axis.
This is R kohonen's ``unit.distances`` on hexagonal grids once its units are
renumbered: R shifts the even rows, so its unit ``y * xdim + x`` is our unit
``y * xdim + (xdim - 1 - x)``. On rectangular grids R takes the largest axis
difference instead of the Euclidean distance.)")
      .def_property_readonly("inputs", Method(&Map::Inputs),
                             "The number of inputs: the length of each weight vector (int).")
      .def_property_readonly("units", Method(&Map::Units),
                             "The number of units: the product of the grid sizes (int).")
      .def_property_readonly("format", Method(&Map::Format),
                             "\"legacy\" or \"network\": the format of the file the map was read "
                             "from; None for a map made by from_weights or unpickled.")
      .def_property_readonly("title", Method(&Map::Title),
                             "The title of the legacy file the map was read from, or None.")
      .def_property_readonly("description", Method(&Map::Description),
                             "The description of the legacy file the map was read from, or None.")
      .def_property_readonly("names", Method(&Map::Names),
                             "The inputs' names (a tuple of str) when the file the map was read "
                             "from has them (a map CSV's header), or None. save() writes them "
                             "to a CSV file; other formats drop them with a UserWarning.")
      .def("save", Method(&Map::Save), py::arg("path"), py::arg("format") = "network",
           py::arg("digits") = 17,
           R"(save(path, format="network", digits=17)

Writes the map to ``path`` (str, bytes or os.PathLike): ``format="network"``
writes a network description file, its weights with ``digits`` significant
digits: 17 gives every double back bit for bit, 15 is the layout the kohport
command writes; ``format="legacy"`` writes a legacy map file (only square
2-D maps; weights with 6 significant digits, as that format has them; the
title and description of a map read from a legacy file are kept);
``"cod"`` (2-D maps only), ``"npy"`` and ``"csv"`` write the exchange
formats with every double kept. A write that changes weights (legacy, or
digits below 17 where they are needed) warns with a UserWarning that counts
them, and so does one whose format has no place for the grid's topology. Raises MalformedMapError (a ValueError) when the
format cannot hold the map, MapFileAccessError (an OSError) when the file
cannot be written, ValueError for another format name.)")
      .def("bmu", Method(&Map::BestMatch), py::arg("X"), py::arg("return_distance") = false,
           py::arg("threads") = py::none(),
           R"(bmu(X, return_distance=False, threads=None)

The best-matching unit of every row of X, an array of shape (rows, inputs):
returns an int64 array of shape (rows,) of unit indices (see
:meth:`coordinates` for grid positions). The winner is the unit with the
smallest squared Euclidean distance, each distance summed over the inputs
in order and every step rounded on its own, ties to the lower index: the
library's exact best match, not the expansion |x|^2 - 2 x.w + |w|^2.

With ``return_distance=True`` returns ``(units, distances)``, distances a
float64 array of shape (rows,) holding each row's exact squared distance to
its winner (take numpy.sqrt for the Euclidean distance).

``threads``: None (every core) or an int >= 1; the GIL is released.
Raises ValueError for a bad X, and with the library's message when no unit
is at a measurable distance from a row (every unit has NaN weights).)")
      .def("coordinates", Method(&Map::Coordinates), py::arg("units"),
           R"(coordinates(units)

The grid coordinates of unit indices: ``units`` is an int or an integer
array of any shape, each value in [0, map.units); returns an int64 array of
shape units.shape + (len(dimensions),), e.g. (rows, 2) for the result of
bmu on a 2-D map, whose rows are (X, Y). Raises ValueError for non-integer
dtypes and units outside the map.)")
      .def(
          "quality",
          [](py::handle ptr, py::handle X, const std::string& adjacency, py::handle threads) {
            // One Quality pass supplies every measure. The unit count is taken from the map, and
            // the adjacency word is returned just as it was passed.
            const Map& self = Self(ptr);
            const kohport::QualityTotals totals = self.Quality(X, adjacency, threads);
            py::dict result;
            result["rows"] = totals.rows;
            result["units"] = self.Units();
            result["quantization_error"] = totals.QuantizationError();
            result["mean_squared_distance"] = totals.MeanSquaredDistance();
            result["topographic_error"] = totals.TopographicError();
            result["adjacency"] = adjacency;
            // The hits are copied into a flat int64 array with one count per unit, then reshaped
            // to the grid's sizes. For sizes (6, 6), 36 counts become a (6, 6) array whose entry
            // [X, Y] is the count of unit X * 6 + Y.
            py::array_t<std::int64_t> hits(totals.hits.size());
            std::copy(totals.hits.begin(), totals.hits.end(), hits.mutable_data());
            result["hits"] = hits.attr("reshape")(py::tuple(py::cast(self.Sizes())));
            return result;
          },
          py::arg("X"), py::arg("adjacency") = "all", py::arg("threads") = py::none(),
          R"(quality(X, adjacency="all", threads=None) -> dict

Every quality measure of the map on the rows of X (shape (rows, inputs)) in
one pass, as ``kohmap quality`` computes them: a dict with keys "rows",
"units", "quantization_error", "mean_squared_distance", "topographic_error",
"adjacency" and "hits" (see the methods of the same names). The sums are
taken in blocks of 4096 rows merged in row order, so the numbers are the
same bits for any thread count, and the same as kohmap's.)")
      .def(
          "quantization_error",
          [](py::handle ptr, py::handle X, py::handle threads) {
            // The adjacency is fixed at "all" because only the quantization error is returned.
            const Map& self = Self(ptr);
            return self.Quality(X, "all", threads).QuantizationError();
          },
          py::arg("X"), py::arg("threads") = py::none(),
          R"(quantization_error(X, threads=None) -> float

The mean Euclidean distance from each row of X (shape (rows, inputs)) to
its best-matching unit, as SOM_PAK, MiniSom and ``kohmap quality`` report
it. ``quality(X)["mean_squared_distance"]`` gives the mean squared distance
(R kohonen's measure).)")
      .def(
          "topographic_error",
          [](py::handle ptr, py::handle X, const std::string& adjacency, py::handle threads) {
            const Map& self = Self(ptr);
            // The adjacency word is passed through to Quality, which computes the other totals as
            // well; only the topographic error is kept.
            return self.Quality(X, adjacency, threads).TopographicError();
          },
          py::arg("X"), py::arg("adjacency") = "all", py::arg("threads") = py::none(),
          R"(topographic_error(X, adjacency="all", threads=None) -> float

The fraction of rows of X (shape (rows, inputs)) whose best and second-best
units are not grid neighbours. The second-best unit is the one with the
smallest distance other than the winner, ties to the lower index.
``adjacency="all"``: neighbours differ by at most 1 in every coordinate (8
neighbours on a 2-D grid, as MiniSom counts); ``"edges"``: by exactly 1 in
one coordinate (4 neighbours). On a hexagonal grid both rules give the 6
units at grid distance 1, and on a toroidal grid neighbours wrap around. A
map of one unit has no topographic errors.)")
      .def(
          "hits",
          [](py::handle ptr, py::handle X, py::handle threads) {
            const Map& self = Self(ptr);
            // These are the same totals as quality computes; only the hits are kept, reshaped to
            // the grid as there.
            const kohport::QualityTotals totals = self.Quality(X, "all", threads);
            py::array_t<std::int64_t> hits(totals.hits.size());
            std::copy(totals.hits.begin(), totals.hits.end(), hits.mutable_data());
            return hits.attr("reshape")(py::tuple(py::cast(self.Sizes())));
          },
          py::arg("X"), py::arg("threads") = py::none(),
          R"(hits(X, threads=None) -> numpy.ndarray

How many rows of X (shape (rows, inputs)) each unit wins: an int64 array of
the grid's shape (map.dimensions), e.g. ``hits[X, Y]``; ``hits.ravel()[u]``
is unit u's count. Like MiniSom's activation_response.)")
      .def("labels", Method(&Map::Labels), py::arg("X"), py::arg("y"),
           R"(labels(X, y) -> list of dict

Labels the map with the rows of X (shape (rows, inputs)) and their labels y
(a sequence or 1-D array of rows hashable labels: str, int, ...): returns a
list of map.units dicts in unit-index order, dict u mapping each label of
the rows that unit u wins to how many of them carry it, in the order the
labels first reached the unit (empty for units that win no row). The counts
are those of the library's LabelMap. Like MiniSom's labels_map, keyed by
unit index; ``max(d, key=d.get)`` is a unit's majority label.)")
      .def("__repr__", Method(&Map::Repr),
           "<kohport.Map sizes units, n inputs[, topology][, from a format file]>")
      // Pickles of every protocol, copy and deepcopy all go through
      // __reduce__: the map is rebuilt by kohport._map_from_state (a Python
      // function, which pickle names under every protocol) from its sizes,
      // inputs, weights and topology. (Without it, protocols 0 and 1 would
      // rebuild the instance through object.__new__, which a bound C++ class
      // cannot take.)
      .def("__reduce__",
           [](py::handle self) {
             // Self refuses an uninitialised instance, so pickling one raises TypeError. The
             // rebuilding function is looked up in the kohport package each time a pickle is made.
             // Its arguments are the sizes as a tuple, the input count, a writable copy of the
             // weights (not a view into the map), the topology word and the wrap flag, in the
             // order _map_from_state takes them. A 6 x 6 map of 3 inputs, for example, gives ((6,
             // 6), 3, an array of shape (6, 6, 3), "rectangular", False).
             const Map& map = Self(self);
             return py::make_tuple(
                 py::module_::import("kohport").attr("_map_from_state"),
                 py::make_tuple(py::tuple(py::cast(map.Sizes())), map.Inputs(), map.WeightsCopy(),
                                map.TopologyName(), map.Toroidal()));
           })
      // What earlier pickles hold: Map.__new__ and a state for __setstate__.
      .def(py::pickle(
          [](py::handle self) {
            // This state holds three items: a copy of the weights, the topology word and the wrap
            // flag.
            const Map& map = Self(self);
            return py::make_tuple(map.WeightsCopy(), map.TopologyName(), map.Toroidal());
          },
          [](const py::tuple& state) {
            // A state of the weights alone is a rectangular planar map.
            if (state.size() == 1) return Map::FromWeights(state[0]);
            // A one-item state uses FromWeights' defaults. Any length other than 1 or 3, such as a
            // 2-item state, is refused with ArgumentError.
            if (state.size() != 3)
              throw kohport::python::ArgumentError("not a pickled kohport.Map");
            // Item 1 must cast to str and item 2 to bool; FromWeights then checks the weights and
            // the topology.
            return Map::FromWeights(state[0], state[1].cast<std::string>(), state[2].cast<bool>());
          }));

  // The package re-exports Map, which is where pickle finds it.
  map.attr("__module__") = "kohport";

  // Bound on the module so that the state tuples __reduce__ writes can be turned back into maps;
  // its arguments are the ones that tuple holds, in the same order.
  m.def("_map_from_state", &Map::FromState, py::arg("sizes"), py::arg("inputs"), py::arg("weights"),
        py::arg("topology"), py::arg("toroidal"),
        "_map_from_state(sizes, inputs, weights, topology, toroidal) -> Map: what "
        "kohport._map_from_state calls.");

  // With format None, the map's format is recognised from the file's content.
  m.def("load", &Map::Load, py::arg("path"), py::arg("format") = py::none(),
        R"(load(path, format=None) -> Map

Reads the Kohonen map in the file at ``path`` (str, bytes or os.PathLike)
in any map format: a legacy map file, a network description file holding a
Kohonen map, a SOM_PAK .cod codebook (its unit labels dropped with a
UserWarning), a NumPy .npy array of shape (sizes..., inputs) or a map CSV.
The format is recognised by content, not by name; ``format`` ("legacy",
"network", "cod", "npy" or "csv") forces one. A bare (units, inputs) .npy
matrix holds no grid and is refused: give it one with
``Map.from_weights(numpy.load(path), grid=...)``. Raises MalformedMapError (a ValueError)
for content that is not a valid Kohonen map, MapFileAccessError (an
OSError) for a file that cannot be opened or read, MemoryError when the map
does not fit in memory; the message is the library's.)");
  // Both arguments are paths, like load's; errors come back as the exception types registered
  // above.
  m.def("convert", &kohport::python::Convert, py::arg("old"), py::arg("new"),
        R"(convert(old, new)

Converts the legacy map file ``old`` into the network description file
``new``, exactly as the command ``kohport old new`` does (the same bytes;
an existing ``new`` is replaced only once the whole file is written).
Raises MalformedMapError or MapFileAccessError with kohport's message.)");
  // Called while `options` is still alive, so the training functions are also bound without
  // generated signatures.
  kohport::python::RegisterTraining(m);
}
