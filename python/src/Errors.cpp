#include "Errors.h"

#include <Python.h>

#include <exception>
#include <new>

#include "FileHandler/ParseTools.h"
#include "MapFiles/MapFile.h"
#include "common/TException.h"

namespace py = pybind11;

namespace kohport::python {

namespace {

// A new exception class `name` of `module` deriving from every class in
// `bases`, with `doc` as its docstring.
py::object NewClass(py::module_& module, const char* name, py::tuple bases, const char* doc) {
  // Named as the package kohport shows them.
  const std::string qualified = std::string("kohport.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) throw py::error_already_set();
  py::object cls = py::reinterpret_steal<py::object>(type);
  module.add_object(name, cls);
  return cls;
}

// The classes, set once by RegisterErrors and alive as long as the module.
PyObject* malformed_map_error = nullptr;
PyObject* map_file_access_error = nullptr;

}  // namespace

void RegisterErrors(py::module_& module) {
  py::object base =
      NewClass(module, "MapFileError", py::make_tuple(py::handle(PyExc_Exception)),
               "A map file was refused. Catch MalformedMapError (also a ValueError) or\n"
               "MapFileAccessError (also an OSError) to tell the two cases apart.");
  py::object malformed =
      NewClass(module, "MalformedMapError", py::make_tuple(base, py::handle(PyExc_ValueError)),
               "The file's content is not a valid Kohonen map (a malformed legacy map, a\n"
               "malformed network description, a network of another kind), or the map\n"
               "cannot be stored in the format asked for. The message is the library's.");
  py::object access =
      NewClass(module, "MapFileAccessError", py::make_tuple(base, py::handle(PyExc_OSError)),
               "A map file could not be opened, read or written. The message is the\n"
               "library's.");
  malformed_map_error = malformed.release().ptr();
  map_file_access_error = access.release().ptr();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ArgumentError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const MapFileError& e) {
      switch (e.kind()) {
        case MapFileError::Kind::Malformed:
          PyErr_SetString(malformed_map_error, e.what());
          break;
        case MapFileError::Kind::OutOfMemory:
          PyErr_SetString(PyExc_MemoryError, e.what());
          break;
        case MapFileError::Kind::CannotOpen:
        case MapFileError::Kind::CannotWrite:
          PyErr_SetString(map_file_access_error, e.what());
          break;
      }
    } catch (const TException& e) {
      // The library's refusals of a computation (a map no row can be
      // matched against); file refusals arrive as MapFileError.
      PyErr_SetString(PyExc_ValueError, e.Message());
    } catch (const FileTools::Error& e) {
      PyErr_SetString(map_file_access_error, e.message.c_str());
    }
  });
}

}  // namespace kohport::python
