/*
 * Checks the arguments handed in from Python through numpy, called by way of pybind11. Each array
 * goes through numpy.asarray (AsArray) and has its dtype kind and shape checked. It is then
 * converted by numpy.require to a C-ordered, aligned, native array of the type the library needs.
 * CheckRows also scans every value for NaN or infinity, with the GIL released, in the converted
 * buffer that Rows keeps alive. CheckThreads turns None or an integer into a thread count capped
 * at kMaxThreads.
 */
#include "Arrays.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "Errors.h"

namespace py = pybind11;

namespace kohport::python {

namespace {

// Above this many threads a call gains nothing on any machine this runs on,
// and a mistyped count must not start millions of threads.
constexpr int kMaxThreads = 256;

py::module_ NumPy() {
  return py::module_::import("numpy");
}

// numpy.asarray(value), a refusal of it as an ArgumentError.
py::array AsArray(py::handle value, const std::string& name) {
  try {
    return NumPy().attr("asarray")(value);
  } catch (py::error_already_set& e) {
    // Only ValueError and TypeError from asarray become an ArgumentError naming the argument. Any
    // other Python error propagates unchanged.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw ArgumentError(name + " cannot be read as an array: " + e.what());
  }
}

std::string Kind(const py::array& array) {
  // numpy's one-letter dtype kind, for example "f" for floats or "c" for complex numbers.
  return py::str(array.dtype().attr("kind"));
}

std::string Str(py::handle value) {
  return py::str(value);
}

std::string Shape(const py::array& array) {
  // The shape as the text of a Python tuple, for example "(3, 4)".
  return Str(py::tuple(array.attr("shape")));
}

// `array` as C-ordered, aligned, native float64 (a copy only when needed).
py::array_t<double> AsFloat64(const py::array& array) {
  // "C" asks for C order and "A" for aligned memory. numpy.require returns the array itself when
  // it already meets these, so the data may be the caller's own.
  return NumPy().attr("require")(array, "float64", "CA");
}

}  // namespace

Rows CheckRows(py::handle value, int inputs, const char* name) {
  const std::string arg = name;
  const py::array array = AsArray(value, arg);
  const std::string kind = Kind(array);
  // b, i, u and f are booleans, signed integers, unsigned integers and floats. The size check is
  // needed because find("") returns 0 and would let an empty kind pass.
  if (kind.size() != 1 || std::string("biuf").find(kind) == std::string::npos)
    throw ArgumentError(arg + " must hold real numbers, not dtype " + Str(array.dtype()));
  if (array.ndim() != 2)
    throw ArgumentError(arg + " must be a 2-D array of shape (rows, " + std::to_string(inputs) +
                        "), not of shape " + Shape(array));
  // A map with no inputs is refused even when X has zero columns, since no row can be matched
  // against it.
  if (inputs == 0) throw ArgumentError("the map has no inputs to match rows against");
  if (array.shape(1) != inputs)
    throw ArgumentError(arg + " must have " + std::to_string(inputs) +
                        " columns, one per map input, not " + std::to_string(array.shape(1)));
  // An array of shape (0, inputs) passes the column check and is refused here.
  if (array.shape(0) == 0) throw ArgumentError(arg + " has no rows");

  Rows rows;
  rows.array = AsFloat64(array);
  rows.data = rows.array.data();
  rows.count = rows.array.shape(0);
  rows.inputs = inputs;
  // The values are read in flat row-major order, for example 3 rows of 4 inputs give size 12.
  const std::ptrdiff_t size = rows.count * inputs;
  std::ptrdiff_t bad = -1;
  {
    // The scan touches only the buffer that rows.array keeps alive and no Python object, so it
    // runs with the GIL released.
    py::gil_scoped_release release;
    for (std::ptrdiff_t k = 0; k < size; ++k) {
      if (!std::isfinite(rows.data[k])) {
        // The first non-finite value stops the scan. bad / inputs and bad % inputs turn its flat
        // index into a row and a column: bad 9 with 4 inputs is row 2, column 1.
        bad = k;
        break;
      }
    }
  }
  if (bad >= 0)
    throw ArgumentError(arg + " holds " + Str(py::float_(rows.data[bad])) + " at row " +
                        std::to_string(bad / inputs) + ", column " + std::to_string(bad % inputs) +
                        "; every value must be finite");
  return rows;
}

py::array_t<double> CheckWeights(py::handle value) {
  const py::array array = AsArray(value, "weights");
  const std::string kind = Kind(array);
  if (kind.size() != 1 || std::string("biuf").find(kind) == std::string::npos)
    throw ArgumentError("weights must hold real numbers, not dtype " + Str(array.dtype()));
  // At least one grid dimension is needed, plus the last dimension for the inputs.
  if (array.ndim() < 2)
    throw ArgumentError("weights must have shape (sizes..., n): at least 2 dimensions, not shape " +
                        Shape(array));
  long long units = 1;
  // Every dimension, including the input dimension, must be at least 1, so a (5, 0) array is
  // refused here.
  for (py::ssize_t k = 0; k < array.ndim(); ++k) {
    if (array.shape(k) < 1)
      throw ArgumentError("weights of shape " + Shape(array) +
                          ": every grid size and the number of inputs must be at least 1");
  }
  // units is the product of every dimension but the last, checked after each multiplication. For
  // example, (50000, 50000, 3) stops at 2,500,000,000 units.
  for (py::ssize_t k = 0; k + 1 < array.ndim(); ++k) {
    units *= array.shape(k);
    if (units > INT_MAX)
      throw ArgumentError("weights of shape " + Shape(array) + ": too many units for a map");
  }
  const long long n = array.shape(array.ndim() - 1);
  // The weight count must fit an int as well: 1000 x 1000 units with 3000 inputs make 3e9 weights
  // and are refused.
  if (n > INT_MAX || units * n > INT_MAX)
    throw ArgumentError("weights of shape " + Shape(array) + ": too many weights for a map");
  return AsFloat64(array);
}

py::array_t<std::int64_t> CheckUnits(py::handle value, int units) {
  const py::array array = AsArray(value, "units");
  const std::string kind = Kind(array);
  // An empty array of any dtype passes, since it holds no unit to check, and is converted to an
  // empty int64 array below.
  if (kind != "i" && kind != "u" && array.size() > 0)
    throw ArgumentError("units must be integers, not dtype " + Str(array.dtype()));
  if (array.size() > 0) {
    // flatnonzero of the mask (array < 0) | (array >= units) gives the flat positions of the
    // out-of-range values. Only the first one is reported.
    const py::array outside = NumPy().attr("flatnonzero")(
        (array.attr("__lt__")(0)).attr("__or__")(array.attr("__ge__")(units)));
    if (outside.size() > 0) {
      const py::object first = array.attr("flat")[outside.attr("__getitem__")(0)];
      throw ArgumentError("unit " + Str(first) + " is not a unit of the map (0 to " +
                          std::to_string(units - 1) + ")");
    }
  }
  // The conversion runs after the range check, so every value lies in [0, units).
  return NumPy().attr("require")(array, "int64", "CA");
}

int CheckThreads(py::handle threads) {
  if (threads.is_none()) {
    const py::module_ os = py::module_::import("os");
    long count = 1;
    // For None: the number of CPUs this process may run on where sched_getaffinity exists,
    // otherwise cpu_count, otherwise 1. The result is clamped to 1..kMaxThreads.
    if (py::hasattr(os, "sched_getaffinity")) {
      count = static_cast<long>(py::len(os.attr("sched_getaffinity")(0)));
    } else if (!os.attr("cpu_count")().is_none()) {
      count = os.attr("cpu_count")().cast<long>();
    }
    return static_cast<int>(std::min<long>(std::max<long>(count, 1), kMaxThreads));
  }
  // bool has __index__ but is refused, so True is not read as one thread. Any other object with
  // __index__, such as a numpy integer, is accepted.
  if (py::isinstance<py::bool_>(threads) || !py::hasattr(threads, "__index__"))
    throw ArgumentError("threads must be None or an integer, not " +
                        Str(py::type::handle_of(threads).attr("__name__")));
  const py::int_ count = threads.attr("__index__")();
  // The count is compared as a Python int before cast<int>, so a huge count is capped instead of
  // failing the cast: 10**20 gives 256.
  if (count.attr("__lt__")(1).cast<bool>())
    throw ArgumentError("threads must be at least 1, not " + Str(count));
  if (count.attr("__gt__")(kMaxThreads).cast<bool>()) return kMaxThreads;
  return count.cast<int>();
}

}  // namespace kohport::python
