// The checks that every array handed in from Python passes before the
// library sees it. Arrays are outside input: any shape, dtype, memory order
// or content may arrive, and each refusal is an ArgumentError (ValueError in
// Python) whose message names the argument and what is wrong with it.
#ifndef KOHPORT_PYTHON_ARRAYS_H
#define KOHPORT_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kohport::python {

// Rows of data checked for a map of `inputs` inputs: `count` rows of
// `inputs` finite doubles, row r at data + r * inputs. `array` owns the
// values (the caller's own array when it already was a C-ordered float64
// array, else a converted copy) and keeps them alive while `data` is used.
struct Rows {
  pybind11::array_t<double> array;
  const double* data = nullptr;
  std::ptrdiff_t count = 0;
  int inputs = 0;

  const double* Row(std::ptrdiff_t r) const { return data + r * inputs; }
};

// `value` as rows for a map of `inputs` inputs. Accepts a 2-D array (or
// anything numpy.asarray turns into one) of booleans, integers or floats in
// either memory order, converted to float64. Refuses, naming `name`: another
// number of dimensions, another number of columns, no rows or no columns, a
// complex, string, object or date dtype, and any value that is not finite
// (NaN or infinity), with its row and column.
Rows CheckRows(pybind11::handle value, int inputs, const char* name);

// A float64 array of shape (sizes..., n) for Map.from_weights: at least two
// dimensions, every size at least 1, and as many units and weights as the
// library's 32-bit counts hold. Returned C-ordered.
pybind11::array_t<double> CheckWeights(pybind11::handle value);

// Unit indices: an integer scalar or array of any shape whose every value
// lies in [0, units). Returned as int64, C-ordered, with the input's shape.
pybind11::array_t<std::int64_t> CheckUnits(pybind11::handle value, int units);

// The thread count of `threads`: None gives every core the process may use;
// otherwise an integer of at least 1.
int CheckThreads(pybind11::handle threads);

}  // namespace kohport::python

#endif
