// The Python module's exceptions and how the library's refusals become them.
//
// Every failure that a file, an array or a user's argument can cause reaches
// Python as an exception, never as the library's assertion report:
//  - kohport.MalformedMapError (a ValueError): a file's content is not a
//    valid Kohonen map;
//  - kohport.MapFileAccessError (an OSError): a file cannot be opened, read
//    or written;
//  - ValueError: an array of the wrong shape, dtype or content, an unknown
//    option, or a map the library refuses to match against (its message);
//  - MemoryError: the library ran out of memory reading a file.
// Both named classes derive from kohport.MapFileError. The translations are
// registered once by RegisterErrors; code that runs with the GIL released
// throws plain C++ exceptions (ArgumentError or the library's own), which are
// translated after the GIL is taken back.
#ifndef KOHPORT_PYTHON_ERRORS_H
#define KOHPORT_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace kohport::python {

// A refused argument: raised in Python as ValueError with this message.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the exception classes in `module` and registers the translations
// of ArgumentError, the library's exceptions and MapFileError.
void RegisterErrors(pybind11::module_& module);

}  // namespace kohport::python

#endif
