/*
 * Implements the Python Map class over a MapFile that holds the network, its file info, unit names
 * and format. A Map comes from a file (Load), from a weight array (FromWeights, FromUserWeights),
 * from pickled state (FromState) or from a network already built (FromNetwork). Each of these
 * checks its Python arguments before it builds anything. The methods that do heavy work (file
 * reading and writing, distance tables, matching, quality, labelling) check and convert their
 * arguments while holding the GIL. They release it for the library calls and take it back to build
 * Python results and issue warnings.
 */
#include "Map.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "Arrays.h"
#include "DataObject/Data.h"
#include "Errors.h"
#include "NeuralNets/GridTopology.h"
#include "common/TException.h"
#include "legacy/OndKohonenFiler.h"
#include "support/ThreadBlocks.h"

namespace py = pybind11;

namespace kohport::python {

namespace {

// Rows handed to one BestMatchBatch call at most: the batch repacks the
// weights once per call, which this many rows make negligible.
constexpr std::ptrdiff_t kMatchPieceRows = 65536;

// A path argument (str, bytes or os.PathLike) as the bytes the system uses.
// A NUL byte would end the path early for the system: refused, as open()
// refuses it.
std::string PathBytes(py::handle path) {
  std::string bytes;
  try {
    // os.fsencode turns a str or an os.PathLike into bytes. Only its TypeError becomes an
    // ArgumentError naming the type.
    bytes = py::bytes(py::module_::import("os").attr("fsencode")(path));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw ArgumentError(std::string("a path must be str, bytes or os.PathLike, not ") +
                        std::string(py::str(py::type::handle_of(path).attr("__name__"))));
  }
  // The check runs after encoding, so a NUL from either a str or a bytes path is caught.
  if (bytes.find('\0') != std::string::npos) throw ArgumentError("embedded null byte in path");
  return bytes;
}

MapFormat ParseFormat(const std::string& format) {
  if (const std::optional<MapFormat> parsed = ParseMapFormat(format)) return *parsed;
  throw ArgumentError(std::string("format must be one of ") + MapFormatNames() + ", not \"" +
                      format + "\"");
}

Adjacency AdjacencyArgument(const std::string& adjacency) {
  if (const std::optional<Adjacency> parsed = ParseAdjacency(adjacency)) return *parsed;
  throw ArgumentError("adjacency must be \"all\" or \"edges\", not \"" + adjacency + "\"");
}

// Grid sizes followed by the input count, for example sizes {7, 5} with 3 inputs give (7, 5, 3).
std::vector<py::ssize_t> WeightShape(const std::vector<int>& sizes, int inputs) {
  std::vector<py::ssize_t> shape(sizes.begin(), sizes.end());
  shape.push_back(inputs);
  return shape;
}

}  // namespace

// fromFile is true only for maps from Load. Format and Repr depend on it.
Map::Map(MapFile file_, bool fromFile_) : file(std::move(file_)), fromFile(fromFile_) {}

Map Map::Load(py::handle path, py::handle format) {
  // The path and the format are checked while the GIL is held, because both need Python objects.
  const std::string bytes = PathBytes(path);
  std::optional<MapFormat> read;
  if (!format.is_none()) {
    if (!py::isinstance<py::str>(format))
      throw ArgumentError(std::string("format must be a str or None, not ") +
                          std::string(py::str(py::type::handle_of(format).attr("__name__"))));
    // read stays empty when format is None.
    read = ParseFormat(format.cast<std::string>());
  }
  MapFile loaded;
  {
    py::gil_scoped_release release;
    loaded = LoadMapFile(bytes, {}, read);
  }
  // Warnings from loading are issued as UserWarning with stacklevel 2 once the GIL is held again.
  for (const std::string& w : loaded.warnings)
    py::module_::import("warnings")
        .attr("warn")(w, py::module_::import("builtins").attr("UserWarning"), 2);
  return Map(std::move(loaded), true);
}

Map Map::FromWeights(py::handle weights, const std::string& topologyName, bool toroidal) {
  Topology topology;
  topology.toroidal = toroidal;
  // The topology name is checked before the weights, so a bad name is reported first.
  if (!ParseGridShape(topologyName.c_str(), topology.shape))
    throw ArgumentError("topology must be \"rectangular\" or \"hexagonal\", not \"" + topologyName +
                        "\"");
  const py::array_t<double> array = CheckWeights(weights);
  // All but the last dimension are grid sizes and the last is the input count. CheckWeights has
  // kept each of them within int. For example, (7, 5, 3) gives dims 2, sizes {7, 5} and n 3.
  const int dims = static_cast<int>(array.ndim()) - 1;
  std::vector<int> sizes(static_cast<std::size_t>(dims));
  for (int k = 0; k < dims; ++k)
    sizes[static_cast<std::size_t>(k)] = static_cast<int>(array.shape(k));
  const int n = static_cast<int>(array.shape(dims));
  MapFile file;
  // The array is C-ordered, so its data is copied unit by unit, each unit's n weights together.
  file.map = MakeMap(sizes, n, std::vector<double>(array.data(), array.data() + array.size()));
  try {
    // A refusal of the topology by SetTopology becomes a ValueError carrying the library's
    // message.
    file.map->SetTopology(topology);
  } catch (const TException& e) {
    throw ArgumentError(e.Message());
  }
  return Map(std::move(file), false);
}

Map Map::FromUserWeights(py::handle weights, const std::string& topology, bool toroidal,
                         py::handle grid) {
  py::array_t<double> array = CheckWeights(weights);
  const py::ssize_t dims = array.ndim() - 1;
  py::ssize_t units = 1;
  // units is the product of the grid sizes, for example weights of shape (35, 3) have 35 units.
  for (py::ssize_t k = 0; k < dims; ++k) units *= array.shape(k);
  const std::string count = std::to_string(units);
  if (grid.is_none()) {
    // Without a grid, only weights with two or more grid dimensions are taken as they stand. A 2-D
    // array could be a one-dimensional map or a flattened grid, so the caller must give the grid.
    if (dims == 1)
      throw ArgumentError("weights of shape (" + count + ", " + std::to_string(array.shape(1)) +
                          ") have no grid: give it, e.g. grid=(" + count +
                          ",) for a one-dimensional map or grid=(A, B) with A * B = " + count);
    return FromWeights(array, topology, toroidal);
  }
  // A str is also a Python sequence, so it is refused by name.
  if (!py::isinstance<py::sequence>(grid) || py::isinstance<py::str>(grid))
    throw ArgumentError("grid must be a sequence of sizes such as (7, 5) or (35,)");
  std::vector<py::ssize_t> shape;
  py::ssize_t product = 1;
  for (const py::handle size : py::reinterpret_borrow<py::sequence>(grid)) {
    // bool is a subclass of int in Python, so it is refused separately.
    if (!py::isinstance<py::int_>(size) || py::isinstance<py::bool_>(size))
      throw ArgumentError("grid must hold whole numbers, such as (7, 5)");
    const long long value = size.cast<long long>();
    if (value < 1) throw ArgumentError("every grid size must be at least 1");
    // product stops at units + 1 once it passes units, so large sizes cannot overflow. With 35
    // units, grid (7, 5) gives 7 and then 35. Grid (7, 6) gives 42, clamped to 36, and is refused.
    product = value > units ? units + 1 : product * static_cast<py::ssize_t>(value);
    if (product > units) product = units + 1;
    shape.push_back(static_cast<py::ssize_t>(value));
  }
  if (shape.empty()) throw ArgumentError("grid must hold at least one size");
  if (product != units)
    throw ArgumentError("grid " + std::string(py::str(grid)) + " does not hold the " + count +
                        " units of the weights");
  // Appending the input count gives the new shape, for example (35, 3) with grid (7, 5) becomes
  // (7, 5, 3). The reshape keeps the C-ordered order of the data.
  shape.push_back(array.shape(dims));
  return FromWeights(array.reshape(shape), topology, toroidal);
}

Map Map::FromState(const std::vector<int>& sizes, int inputs, py::handle weights,
                   const std::string& topology, bool toroidal) {
  // Pickled state is outside input too, so sizes and inputs are checked before anything is built.
  if (sizes.empty() || inputs < 0)
    throw ArgumentError("not a pickled kohport.Map: no grid sizes or a negative input count");
  long long units = 1;
  for (const int size : sizes) {
    if (size < 0) throw ArgumentError("not a pickled kohport.Map: a grid size below 0");
    // units is checked after each multiplication. A zero size ends with 0 units, which need no
    // weights.
    units *= size;
    if (units > INT_MAX) throw ArgumentError("not a pickled kohport.Map: too many units");
  }
  // With units and inputs both present, FromWeights takes the sizes and input count from the shape
  // of the weights themselves.
  if (units > 0 && inputs > 0) return FromWeights(weights, topology, toroidal);
  // A map without units or without inputs has no weights to carry.
  Topology grid;
  grid.toroidal = toroidal;
  if (!ParseGridShape(topology.c_str(), grid.shape))
    throw ArgumentError("not a pickled kohport.Map: topology \"" + topology + "\"");
  MapFile file;
  // The network is built without reading any weights, since it has zero units or zero inputs.
  file.map =
      std::make_unique<TKohonenNetwork>(inputs, static_cast<int>(sizes.size()), sizes.data());
  try {
    file.map->SetTopology(grid);
  } catch (const TException& e) {
    throw ArgumentError(e.Message());
  }
  return Map(std::move(file), false);
}

// Wraps a network the caller built. fromFile is false, so Format gives None.
Map Map::FromNetwork(std::unique_ptr<TKohonenNetwork> network) {
  MapFile file;
  file.map = std::move(network);
  return Map(std::move(file), false);
}

int Map::Inputs() const {
  return MapInputs(*file.map);
}

int Map::Units() const {
  return MapUnits(*file.map);
}

std::vector<int> Map::Sizes() const {
  std::vector<int> sizes(static_cast<std::size_t>(file.map->GetNumDimensions()));
  file.map->GetDimensions(sizes.data());
  return sizes;
}

std::string Map::TopologyName() const {
  return GridShapeName(file.map->GetTopology().shape);
}

bool Map::Toroidal() const {
  return file.map->GetTopology().toroidal;
}

py::array_t<double> Map::UnitDistances() const {
  const GridGeometry grid = GridOf(*file.map, "Map.unit_distances");
  const int units = grid.Units();
  // A units x units table, for example 35 units give 1225 distances. It is filled row by row with
  // the GIL released, since only grid is read.
  py::array_t<double> distances({static_cast<py::ssize_t>(units), static_cast<py::ssize_t>(units)});
  double* to = distances.mutable_data();
  {
    py::gil_scoped_release release;
    for (int u = 0; u < units; ++u)
      for (int v = 0; v < units; ++v) *to++ = grid.Distance(u, v);
  }
  return distances;
}

py::object Map::Format() const {
  // A map not loaded from a file has no format.
  if (!fromFile) return py::none();
  return py::str(MapFormatName(file.format));
}

py::object Map::Names() const {
  if (file.names.empty()) return py::none();
  py::tuple names(file.names.size());
  for (std::size_t k = 0; k < file.names.size(); ++k) {
    // Bytes that are not UTF-8 become U+FFFD rather than an error.
    PyObject* text = PyUnicode_DecodeUTF8(file.names[k].data(),
                                          static_cast<Py_ssize_t>(file.names[k].size()), "replace");
    // PyUnicode_DecodeUTF8 returns null only with a Python error set, and error_already_set
    // carries that error.
    if (text == nullptr) throw py::error_already_set();
    names[k] = py::reinterpret_steal<py::str>(text);
  }
  return std::move(names);
}

py::object Map::Title() const {
  // None when there is no info record or the record has no title, as for maps built from weights.
  if (!file.info || !file.info->title) return py::none();
  return py::str(*file.info->title);
}

py::object Map::Description() const {
  if (!file.info || !file.info->description) return py::none();
  return py::str(*file.info->description);
}

py::array Map::Weights(py::handle self) const {
  const int n = Inputs();
  const int units = Units();
  const double* const* rows = MapWeightRows(*file.map);
  // The rows form one block when each starts n doubles after the one before, for example rows[2]
  // == rows[0] + 2n. Only then can a single view cover them all.
  bool oneBlock = rows != nullptr && n > 0;
  for (int u = 1; oneBlock && u < units; ++u)
    oneBlock = rows[u] == rows[0] + static_cast<std::ptrdiff_t>(u) * n;
  if (!oneBlock) {
    // Otherwise a copy is made read-only, so the result is read-only in both cases.
    py::array copy = WeightsCopy();
    copy.attr("flags").attr("writeable") = false;
    return copy;
  }
  // The view points into the map's own memory and takes self as its base, so the Map stays alive
  // as long as the view does. It is made read-only so that writes from Python cannot reach the
  // weights.
  py::array_t<double> view(WeightShape(Sizes(), n), rows[0], self);
  view.attr("flags").attr("writeable") = false;
  return std::move(view);
}

py::array_t<double> Map::WeightsCopy() const {
  const int n = Inputs();
  py::array_t<double> copy(WeightShape(Sizes(), n));
  const double* const* rows = MapWeightRows(*file.map);
  double* to = copy.mutable_data();
  // With no inputs the loop does nothing, so null rows are never read.
  for (int u = 0; u < Units() && n > 0; ++u, to += n) std::copy(rows[u], rows[u] + n, to);
  return copy;
}

void Map::Save(py::handle path, const std::string& format, int digits) const {
  const MapFormat to = ParseFormat(format);
  // digits is checked before the path is encoded, so a bad digits value is reported first.
  if (digits < FileTools::kCanonicalMatrixDigits || digits > FileTools::kMaxMatrixDigits)
    throw py::value_error("digits must be 15, 16 or 17, not " + std::to_string(digits));
  const std::string bytes = PathBytes(path);
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release release;
    warnings = SaveMapFile(bytes, *file.map, to, file.info.get(), digits, file.names);
    // A non-empty text from DigitsLost is added after the save's own warnings. All of them are
    // issued once the GIL is held again.
    const std::string lost = DigitsLost(*file.map, to, digits, "digits=" + std::to_string(digits));
    if (!lost.empty()) warnings.push_back(lost);
  }
  for (const std::string& w : warnings)
    py::module_::import("warnings")
        .attr("warn")(w, py::module_::import("builtins").attr("UserWarning"), 2);
}

py::object Map::BestMatch(py::handle data, bool returnDistance, py::handle threadsArg) const {
  const Rows rows = CheckRows(data, Inputs(), "X");
  const int threads = CheckThreads(threadsArg);
  py::array_t<std::int64_t> winners(rows.count);
  // distances has length 0 when no distances are asked for, and d is then never written.
  py::array_t<double> distances(returnDistance ? rows.count : 0);
  std::int64_t* w = winners.mutable_data();
  double* d = distances.mutable_data();
  const TKohonenNetwork& map = *file.map;
  {
    py::gil_scoped_release release;
    // A piece holds at most kMatchPieceRows rows and at most an even share per thread. For
    // example, 100000 rows on 4 threads give pieces of 25000, and 10 rows on 256 threads give
    // pieces of 1.
    const std::ptrdiff_t piece = std::min(kMatchPieceRows, (rows.count + threads - 1) / threads);
    ForEachRowBlock(
        rows.count, piece, threads, [&](std::ptrdiff_t, std::ptrdiff_t begin, int count) {
          std::vector<int> found(static_cast<std::size_t>(count));
          map.BestMatchBatch(rows.Row(begin), count, rows.inputs, found.data());
          for (int r = 0; r < count; ++r) {
            w[begin + r] = found[static_cast<std::size_t>(r)];
            if (returnDistance)
              d[begin + r] =
                  SquaredDistance(map, found[static_cast<std::size_t>(r)], rows.Row(begin + r));
          }
        });
  }
  if (returnDistance) return py::make_tuple(winners, distances);
  return std::move(winners);
}

py::array_t<std::int64_t> Map::Coordinates(py::handle unitsArg) const {
  const py::array_t<std::int64_t> units = CheckUnits(unitsArg, Units());
  const int dims = file.map->GetNumDimensions();
  // The result has the shape of units plus one axis of coordinates. Units of shape (4,) on a 2-D
  // map give (4, 2), and a single unit gives (2,).
  std::vector<py::ssize_t> shape(units.shape(), units.shape() + units.ndim());
  shape.push_back(dims);
  py::array_t<std::int64_t> coords(shape);
  std::int64_t* to = coords.mutable_data();
  std::vector<int> one(static_cast<std::size_t>(dims));
  for (py::ssize_t k = 0; k < units.size(); ++k) {
    // Every value was checked to lie in [0, Units()), so the int cast holds.
    file.map->IndexToCoordinates(one.data(), static_cast<int>(units.data()[k]));
    to = std::copy(one.begin(), one.end(), to);
  }
  return coords;
}

QualityTotals Map::Quality(py::handle data, const std::string& adjacencyName,
                           py::handle threadsArg) const {
  const Adjacency adjacency = AdjacencyArgument(adjacencyName);
  const Rows rows = CheckRows(data, Inputs(), "X");
  const int threads = CheckThreads(threadsArg);
  const TKohonenNetwork& map = *file.map;
  // The release lasts until the return. The QualityTotals value reaches Python only after the GIL
  // is taken back.
  py::gil_scoped_release release;
  return QualityOfRows(map, rows.Row(0), rows.count, rows.inputs, adjacency, threads);
}

py::list Map::Labels(py::handle data, py::handle labelsArg) const {
  const Rows rows = CheckRows(data, Inputs(), "X");
  // A string is a sequence of characters and would otherwise give one label per character.
  if (py::isinstance<py::str>(labelsArg) || py::isinstance<py::bytes>(labelsArg))
    throw ArgumentError("y must be a sequence of labels, one per row, not a string");
  py::object sequence = py::reinterpret_borrow<py::object>(labelsArg);
  // Objects with an ndim, such as numpy arrays, must be 1-D. tolist turns numpy scalars into
  // Python values before they are compared as labels.
  if (py::hasattr(sequence, "ndim") && py::int_(sequence.attr("ndim")).cast<int>() != 1)
    throw ArgumentError("y must be 1-D, one label per row");
  if (py::hasattr(sequence, "tolist")) sequence = sequence.attr("tolist")();
  py::list labels;
  try {
    labels = py::list(sequence);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw ArgumentError("y must be a sequence of labels, one per row");
  }
  if (static_cast<std::ptrdiff_t>(labels.size()) != rows.count)
    throw ArgumentError("y has " + std::to_string(labels.size()) + " labels for " +
                        std::to_string(rows.count) + " rows of X");
  // Data takes its row count as an int.
  if (rows.count > INT_MAX) throw ArgumentError("X has too many rows to label at once");

  // The library names labels by text; each distinct label gets its number
  // as its name, which leaves Python's notion of equal labels intact.
  py::dict numbers;
  py::list distinct;
  std::vector<std::string> names(static_cast<std::size_t>(rows.count));
  for (std::ptrdiff_t r = 0; r < rows.count; ++r) {
    const py::object label = labels[static_cast<std::size_t>(r)];
    try {
      // numbers maps each distinct label to its index in distinct. For example, y = ['a', 'b',
      // 'a'] gives the names "0", "1", "0" and distinct ['a', 'b']. An unhashable label raises
      // TypeError here.
      if (!numbers.contains(label)) {
        numbers[label] = py::int_(py::len(distinct));
        distinct.append(label);
      }
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError)) throw;
      throw ArgumentError("y[" + std::to_string(r) + "] cannot be a label: it is not hashable");
    }
    names[static_cast<std::size_t>(r)] = std::to_string(numbers[label].cast<long long>());
  }

  std::unique_ptr<Data> labelled;
  {
    py::gil_scoped_release release;
    // The Data is filled with the GIL released, from the rows buffer and the name strings. Each
    // row carries its one label with value 1.0.
    Data in(static_cast<int>(rows.count), rows.inputs, 0, true);
    for (std::ptrdiff_t r = 0; r < rows.count; ++r) {
      const TLabelList label(names[static_cast<std::size_t>(r)].c_str(), 1.0);
      in.AppendRow(rows.Row(r), nullptr, &label);
    }
    labelled = file.map->LabelMap(&in, nullptr);
  }
  py::list result;
  for (int u = 0; u < Units(); ++u) {
    py::dict counts;
    // Each label name is one of the numbers given above, so stoll turns it back into an index in
    // distinct. counts maps the original Python label to its value at this unit.
    for (const TLabel& label : labelled->GetLabels(u)->GetLabels())
      counts[distinct[static_cast<std::size_t>(std::stoll(label.name))]] =
          py::int_(static_cast<long long>(label.value));
    result.append(counts);
  }
  return result;
}

std::string Map::Repr() const {
  std::string grid;
  // For example, sizes {7, 5} give "7 x 5".
  for (int size : Sizes()) grid += (grid.empty() ? "" : " x ") + std::to_string(size);
  std::string text = "<kohport.Map " + grid + " units, " + std::to_string(Inputs()) + " inputs";
  // The topology is named only when it differs from the rectangular planar default.
  if (file.map->GetTopology() != Topology{})
    text += std::string(", ") + kohport::TopologyName(file.map->GetTopology());
  if (fromFile) text += std::string(", from a ") + MapFormatName(file.format) + " file";
  return text + ">";
}

void Convert(py::handle oldPath, py::handle newPath) {
  const std::string from = PathBytes(oldPath);
  const std::string to = PathBytes(newPath);
  py::gil_scoped_release release;
  // When LoadMapFile finds a format other than legacy, LoadKohonen reads the same path. If
  // LoadKohonen accepts the file, its map and info replace the loaded ones.
  MapFile loaded = LoadMapFile(from);
  if (loaded.format != MapFormat::Legacy) {
    // kohport reads only legacy files: its own reader gives the refusal.
    try {
      TOndKohonenFiler::LoadKohonen(from.c_str(), loaded.map, loaded.info);
    } catch (const TException& e) {
      throw MapFileError(MapFileError::Kind::Malformed, e.Message());
    }
  }
  // The output is always written in the Network format.
  SaveMapFile(to, *loaded.map, MapFormat::Network);
}

}  // namespace kohport::python
