// Training for Python: kohport.train (through kohport/__init__.py) and the
// block steps and client steps of kohport.dask.train, as private functions
// of the extension module. Arguments are checked here or by the library;
// refusals are ValueError.
#ifndef KOHPORT_PYTHON_TRAINING_H
#define KOHPORT_PYTHON_TRAINING_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "Map.h"

namespace kohport::python {

// A new map trained on the rows X. `init` is "random", "pca" or a Map;
// `options` holds epochs, mode, neighbourhood, schedule, radius0 (None for
// the default), radius1, rate0, rate1 and seed. The GIL is released while
// training runs on `threads` threads.
pybind11::object Train(pybind11::handle X, const std::vector<int>& sizes,
                       const std::string& topology, bool toroidal, pybind11::handle init,
                       const pybind11::dict& options, pybind11::handle threads, int blockRows);

// Adds _train and the private steps of kohport.dask.train to the module.
void RegisterTraining(pybind11::module_& m);

}  // namespace kohport::python

#endif
