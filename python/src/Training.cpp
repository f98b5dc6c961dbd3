// kohport.train and the block steps behind kohport.dask.train: the library's
// training (NeuralNets/KohonenTraining.h) over NumPy arrays, the GIL released
// while it works.
#include "Training.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Arrays.h"
#include "Errors.h"
#include "MapFiles/MapFile.h"
#include "NeuralNets/KohonenTraining.h"
#include "support/ThreadBlocks.h"

namespace py = pybind11;

namespace kohport::python {

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Words = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Every step here that takes a topology word and a wrap flag goes through this function, so an
// unknown word gets the same ArgumentError everywhere. ParseGridShape signals an unknown word by
// returning false, and the flag is stored exactly as given.
Topology MakeTopology(const std::string& shape, bool toroidal) {
  Topology t;
  if (!ParseGridShape(shape.c_str(), t.shape))
    throw ArgumentError("topology must be 'rectangular' or 'hexagonal', not '" + shape + "'");
  t.toroidal = toroidal;
  return t;
}

// The options as TrainingOptions, checked.
TrainingOptions Options(const py::dict& o) {
  // Every key is read, so the dict must hold all of them, and only radius0 may be None. A value of
  // the wrong Python type fails inside pybind11's cast, not with an ArgumentError.
  TrainingOptions t;
  t.epochs = o["epochs"].cast<int>();
  t.mode = ParseTrainingMode(o["mode"].cast<std::string>());
  t.neighbourhood = ParseNeighbourhood(o["neighbourhood"].cast<std::string>());
  t.schedule = ParseSchedule(o["schedule"].cast<std::string>());
  // When radius0 is None, t.radius0 keeps the value a fresh TrainingOptions starts with.
  if (!o["radius0"].is_none()) t.radius0 = o["radius0"].cast<double>();
  t.radius1 = o["radius1"].cast<double>();
  t.rate0 = o["rate0"].cast<double>();
  t.rate1 = o["rate1"].cast<double>();
  t.seed = o["seed"].cast<std::uint64_t>();
  // The check runs once every field is set, so it sees them all together. _check_options and
  // _radius reach the library through this same path.
  CheckTrainingOptions(t);
  return t;
}

// Doubles forces a C-ordered float64 array, so the rows lie back to back and the stride equals the
// column count. Only the number of dimensions is checked here. The returned pointer points into
// `a`, which each caller keeps as an argument for as long as the rows are used.
TrainingRows RowsOf(const Doubles& a) {
  if (a.ndim() != 2) throw ArgumentError("rows must be a 2-D array");
  TrainingRows rows;
  rows.rows = a.data();
  rows.count = a.shape(0);
  rows.inputs = static_cast<int>(a.shape(1));
  rows.stride = rows.inputs;
  return rows;
}

// The array is read flat: its element count becomes the number of inputs, and its values are
// copied into the scale in order.
TrainingScale ScaleOf(const Doubles& maxAbs) {
  TrainingScale scale(static_cast<int>(maxAbs.size()));
  std::copy(maxAbs.data(), maxAbs.data() + maxAbs.size(), scale.maxAbs.begin());
  return scale;
}

// Fixed-point sums as int64 pairs (low word, high word) and back.
Words ToWords(const std::vector<FixedSum>& sums) {
  // Each FixedSum becomes one row of two int64 words. An empty vector gives a (0, 2) array and the
  // copy is skipped.
  Words out({static_cast<py::ssize_t>(sums.size()), static_cast<py::ssize_t>(2)});
  if (!sums.empty()) std::memcpy(out.mutable_data(), sums.data(), sums.size() * sizeof(FixedSum));
  return out;
}

std::vector<FixedSum> FromWords(const Words& words) {
  // The word count is halved, so a (3, 2) array of 6 words gives 3 sums, copied back in the byte
  // layout ToWords wrote.
  std::vector<FixedSum> sums(static_cast<std::size_t>(words.size() / 2));
  if (!sums.empty()) std::memcpy(sums.data(), words.data(), sums.size() * sizeof(FixedSum));
  return sums;
}

// `w` holds units * inputs values, unit after unit; they are copied into a fresh, writable (units,
// inputs) array.
py::array_t<double> WeightsArray(const std::vector<double>& w, int units, int inputs) {
  py::array_t<double> out({static_cast<py::ssize_t>(units), static_cast<py::ssize_t>(inputs)});
  std::copy(w.begin(), w.end(), out.mutable_data());
  return out;
}

}  // namespace

py::object Train(py::handle X, const std::vector<int>& sizes, const std::string& topology,
                 bool toroidal, py::handle init, const py::dict& options, py::handle threads,
                 int blockRows) {
  TrainingSetup setup;
  setup.options = Options(options);
  setup.topology = MakeTopology(topology, toroidal);
  setup.sizes = sizes;
  setup.blockRows = blockRows;
  // `start` points into the Map inside the Python object `init`, which the caller holds for the
  // whole call, so setup.initialMap stays valid while training runs.
  const Map* start = nullptr;
  if (py::isinstance<Map>(init)) {
    start = &init.cast<const Map&>();
    setup.init = Initialisation::Map;
    setup.initialMap = &start->Network();
  } else {
    const std::string word = init.cast<std::string>();
    if (word == "random")
      setup.init = Initialisation::Random;
    else if (word == "pca")
      setup.init = Initialisation::Pca;
    else
      throw ArgumentError("init must be 'random', 'pca' or a kohport.Map, not '" + word + "'");
  }
  // The expected column count comes from the initial map when there is one. Otherwise it is X's
  // own second size, read through numpy.asarray, and it stays 0 when X is not 2-D, leaving
  // CheckRows to judge such an X.
  int inputs = 0;
  if (start) {
    inputs = start->Inputs();
  } else {
    const py::array shaped = py::module_::import("numpy").attr("asarray")(X);
    if (shaped.ndim() == 2) inputs = static_cast<int>(shaped.shape(1));
  }
  const Rows rows = CheckRows(X, inputs, "X");
  const int count = CheckThreads(threads);
  TrainingRows in;
  in.rows = rows.data;
  in.count = rows.count;
  in.inputs = rows.inputs;
  in.stride = rows.inputs;
  std::unique_ptr<TKohonenNetwork> map;
  {
    // Only the library's training runs without the GIL. The runner is created and destroyed inside
    // this scope, and the map is wrapped as a Python object only after the GIL is held again.
    py::gil_scoped_release release;
    ThreadBlockRunner runner(count);
    map = TrainMap(in, setup, runner);
  }
  return py::cast(Map::FromNetwork(std::move(map)));
}

void RegisterTraining(py::module_& m) {
  m.def("_train", &Train);
  // Parses and checks the options without training and discards the result, so bad options are
  // refused before any block is worked.
  m.def("_check_options", [](const py::dict& o) { Options(o); });
  m.def("_start_radius",
        [](const std::vector<int>& sizes, const std::string& topology, bool toroidal) {
          return DefaultStartRadius(GridGeometry(sizes, MakeTopology(topology, toroidal)));
        });
  m.def("_radius", [](const py::dict& o, double r0, int epoch) {
    return ScheduledRadius(Options(o), r0, epoch);
  });
  m.def("_grid_of", [](const Map& map) {
    const TKohonenNetwork& net = map.Network();
    const Topology t = net.GetTopology();
    // Returns (sizes, topology word, toroidal), the three values that _check_grid, _start_radius
    // and the other grid steps take, in that order.
    return py::make_tuple(map.Sizes(), std::string(GridShapeName(t.shape)), t.toroidal);
  });
  m.def(
      "_check_grid", [](const std::vector<int>& sizes, const std::string& topology, bool toroidal) {
        // Sizes below 1 are refused here with the offending value: (0, 5) gives "every grid size
        // must be at least 1, not 0". The GridGeometry built and dropped after the loop then
        // applies the topology's own rules.
        for (int size : sizes)
          if (size < 1)
            throw ArgumentError("every grid size must be at least 1, not " + std::to_string(size));
        GridGeometry(sizes, MakeTopology(topology, toroidal));
      });
  m.def("_scale_block", [](const Doubles& block, long long firstRow) {
    const TrainingRows rows = RowsOf(block);
    // `firstRow` is the block's first row number in the whole data and is passed on to Add. The
    // per-input maximum magnitudes are returned as a new float64 array copied from the scale.
    TrainingScale scale(rows.inputs);
    {
      py::gil_scoped_release release;
      scale.Add(rows, firstRow);
    }
    return py::array_t<double>(static_cast<py::ssize_t>(scale.maxAbs.size()), scale.maxAbs.data());
  });
  m.def("_random_rows", [](long long rows, int units, std::uint64_t seed) {
    return RandomInitialRows(rows, units, seed);
  });
  // The row count and the fixed-point sums of this block are returned, so the sums of many blocks
  // can be added with _fixed_add before _pca_mean divides them.
  m.def("_pca_means_block", [](const Doubles& block, const Doubles& maxAbs) {
    PcaSums sums;
    AddPcaMeans(RowsOf(block), ScaleOf(maxAbs), sums);
    return py::make_tuple(sums.rows, ToWords(sums.sums));
  });
  m.def("_pca_mean", [](long long rows, const Words& sums, const Doubles& maxAbs) {
    PcaSums s;
    s.rows = rows;
    s.sums = FromWords(sums);
    return PcaMean(s, ScaleOf(maxAbs));
  });
  m.def("_pca_products_block",
        [](const Doubles& block, const Doubles& maxAbs, const std::vector<double>& mean) {
          PcaSums sums;
          {
            // Rows and scale are taken while the GIL is still held; only the product sums run
            // without it.
            const TrainingRows rows = RowsOf(block);
            const TrainingScale scale = ScaleOf(maxAbs);
            py::gil_scoped_release release;
            AddPcaProducts(rows, scale, mean, sums);
          }
          return py::make_tuple(sums.rows, ToWords(sums.products));
        });
  m.def("_pca_weights", [](long long rows, const Words& products, const std::vector<double>& mean,
                           const Doubles& maxAbs, const std::vector<int>& sizes,
                           const std::string& topology, bool toroidal) {
    PcaSums s;
    s.rows = rows;
    s.products = FromWords(products);
    // The grid is built from the same words as in the other steps. The initial weights come back
    // as a (units, inputs) array, where inputs is the mean's length.
    const GridGeometry grid(sizes, MakeTopology(topology, toroidal));
    return WeightsArray(PcaInitialWeights(s, mean, ScaleOf(maxAbs), grid), grid.Units(),
                        static_cast<int>(mean.size()));
  });
  m.def("_fixed_add", [](const Words& a, const Words& b) {
    std::vector<FixedSum> x = FromWords(a);
    const std::vector<FixedSum> y = FromWords(b);
    // Both operands must hold the same number of sums, which are added element by element into x.
    // For example, two (3, 2) arrays give one (3, 2) array.
    if (x.size() != y.size()) throw ArgumentError("sums of different sizes");
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
    return ToWords(x);
  });
  m.def("_batch_block", [](const Map& map, const Doubles& block, const Doubles& maxAbs) {
    const TrainingRows rows = RowsOf(block);
    BatchSums sums(map.Units(), rows.inputs);
    {
      const TrainingScale scale = ScaleOf(maxAbs);
      // Every entry starts at -1, so AddBatchBlock has no earlier winner for any row.
      std::vector<int> winners(static_cast<std::size_t>(rows.count), -1);  // no guesses
      py::gil_scoped_release release;
      AddBatchBlock(map.Network(), rows, scale, sums, winners.data());
    }
    return py::make_tuple(
        py::array_t<long long>(static_cast<py::ssize_t>(sums.counts.size()), sums.counts.data()),
        ToWords(sums.sums));
  });
  m.def("_batch_apply",
        [](const Doubles& weights, const std::vector<long long>& counts, const Words& sums,
           const Doubles& maxAbs, const std::vector<int>& sizes, const std::string& topology,
           bool toroidal, const std::string& neighbourhood, double radius) {
          const GridGeometry grid(sizes, MakeTopology(topology, toroidal));
          // The weights must be (units, inputs) for this grid, with inputs equal to maxAbs's
          // length. The counts and sums must match a BatchSums of this grid: one count per entry
          // of s.counts and two words per fixed-point sum.
          if (weights.ndim() != 2 || weights.shape(0) != grid.Units() ||
              weights.shape(1) != maxAbs.size())
            throw ArgumentError("weights of another map");
          const int inputs = static_cast<int>(weights.shape(1));
          BatchSums s(grid.Units(), inputs);
          if (counts.size() != s.counts.size() ||
              static_cast<std::size_t>(sums.size()) != 2 * s.sums.size())
            throw ArgumentError("batch sums of another map");
          s.counts = counts;
          s.sums = FromWords(sums);
          // The weights are copied into a vector before the GIL is released, so nothing inside the
          // released scope reads Python memory.
          const std::vector<double> w(weights.data(), weights.data() + weights.size());
          std::vector<double> out;
          {
            const TrainingScale scale = ScaleOf(maxAbs);
            const Neighbourhood nb = ParseNeighbourhood(neighbourhood);
            py::gil_scoped_release release;
            // A fresh library map is built from the weights and smoothed in place. Its rows, one
            // pointer per unit, are then copied out in unit order.
            auto map = NewTrainingMap(sizes, grid.GetTopology(), inputs, w);
            BatchSmoother(grid).Apply(*map, s, scale, nb, radius);
            const double* const* rows = MapWeightRows(*map);
            for (int u = 0; u < grid.Units(); ++u) out.insert(out.end(), rows[u], rows[u] + inputs);
          }
          return WeightsArray(out, grid.Units(), inputs);
        });
  m.def("_new_map", [](const std::vector<int>& sizes, const std::string& topology, bool toroidal,
                       const Doubles& weights) {
    // The weights' column count becomes the map's number of inputs; the values are copied in row
    // order.
    if (weights.ndim() != 2) throw ArgumentError("weights must be 2-D");
    std::vector<double> w(weights.data(), weights.data() + weights.size());
    return Map::FromNetwork(NewTrainingMap(sizes, MakeTopology(topology, toroidal),
                                           static_cast<int>(weights.shape(1)), w));
  });
}

}  // namespace kohport::python
