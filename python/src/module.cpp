// The extension module brenvik._brenvik; the package brenvik re-exports it.
#include "bindings.h"
#include "support.h"

#include <brenvik/failure.h>
#include <brenvik/io/file_error.h>

#include <cerrno>
#include <cstring>

namespace py = pybind11;

namespace {

// The classes below, made once at import and kept for the module's life.
struct ErrorClasses {
  PyObject* file = nullptr;
  PyObject* notFound = nullptr;
  PyObject* access = nullptr;
  PyObject* directory = nullptr;
  PyObject* argument = nullptr;
  PyObject* argumentType = nullptr;
};
// Global because a pybind11 translator is a plain function pointer and its lambda can capture
// nothing. The pointers are null until the module's init fills them.
ErrorClasses errorClasses;

// A subclass of `standard` and of `ours`, in that order, so that the
// standard class makes the instance (an OSError's errno and filename).
PyObject* errorClass(py::module_& m, const char* name, PyObject* standard, PyObject* ours, const char* doc) {
  // The name shown in tracebacks: "brenvik." names the package users import, not the extension
  // module `_brenvik` the class is made in.
  const std::string qualified = std::string("brenvik.") + name;
  py::tuple bases = py::make_tuple(py::handle(standard), py::handle(ours));
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) throw py::error_already_set();
  // add_object takes a reference of its own; the one returned by PyErr_NewExceptionWithDoc is
  // never released, which keeps the pointers in errorClasses valid.
  m.add_object(name, py::handle(type));
  return type;
}

// errno, "step: reason" and the path, as OSError(errno, strerror, filename)
// takes them: str() is then "[Errno 2] cannot open: No such file or
// directory: 'x.bmp'".
void raiseFileError(const brenvik::FileFailure& failure) {
  // Starts with the general class and narrows it by errno. A code without a class of its own, such
  // as ENOSPC, stays a FileError.
  PyObject* type = errorClasses.file;
  if (failure.osError == ENOENT) type = errorClasses.notFound;
  if (failure.osError == EACCES || failure.osError == EPERM) type = errorClasses.access;
  if (failure.osError == EISDIR) type = errorClasses.directory;
  const std::string text = failure.what();
  // Cuts the leading path and ": " off the message, since OSError shows the file name itself. For
  // "x.bmp: cannot open: No such file or directory" the path has 5 characters, so 7 are dropped
  // and "cannot open: No such file or directory" stays. The min is there because substr throws
  // when the start lies beyond the end; a shorter message gives an empty reason.
  const std::string reason = text.substr(std::min(text.size(), failure.path.size() + 2));
  py::object instance;
  // With three arguments OSError fills errno, strerror and filename by itself.
  if (failure.osError != 0)
    instance = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(type, "isO", failure.osError, reason.c_str(), py::str(failure.path).ptr()));
  else
    instance = py::reinterpret_steal<py::object>(PyObject_CallFunction(type, "s", text.c_str()));
  if (!instance) return;  // the call's own error stands
  if (failure.osError == 0) instance.attr("filename") = failure.path;
  PyErr_SetObject(type, instance.ptr());
}

}  // namespace

// The order of creation matters: Error first, as the base of the others, then FileError, which the
// three narrower file classes take as their second base.
PYBIND11_MODULE(_brenvik, m) {
  m.doc() = "The brenvik engine: pictures as numpy arrays, its coders, filters, measures and design tools.";
  m.attr("__version__") = BRENVIK_VERSION;  // the project's version, as brenvik-tool --version gives it
  auto& error = py::register_exception<brenvik::Failure>(m, "Error", PyExc_RuntimeError);
  error.attr("__doc__") =
      "A failure of brenvik (a RuntimeError): str() is the message, such as 'code file ends inside a\n"
      "picture' or 'x.bmp: not a BMP or PNG file'. Every error brenvik raises is one; the subclasses\n"
      "FileError, ArgumentError and ArgumentTypeError are also the standard classes.";
  errorClasses.file =
      errorClass(m, "FileError", PyExc_OSError, error.ptr(),
                 "A file that could not be opened, read or written (an OSError and a brenvik.Error): errno,\n"
                 "strerror (the step and the system's reason) and filename (the file asked for, never a\n"
                 "temporary one).");
  // With FileError as second base, this class is caught by `except FileNotFoundError`, `except
  // OSError`, `except brenvik.FileError` and `except brenvik.Error` alike. The access and
  // directory classes work the same way.
  errorClasses.notFound = errorClass(m, "NotFoundError", PyExc_FileNotFoundError, errorClasses.file,
                                     "A missing file or folder (a FileNotFoundError and a brenvik.FileError).");
  errorClasses.access = errorClass(m, "AccessError", PyExc_PermissionError, errorClasses.file,
                                   "A file the process may not read or write (a PermissionError and a "
                                   "brenvik.FileError).");
  errorClasses.directory = errorClass(m, "DirectoryError", PyExc_IsADirectoryError, errorClasses.file,
                                      "A folder where a file was expected (an IsADirectoryError and a "
                                      "brenvik.FileError).");
  errorClasses.argument = errorClass(m, "ArgumentError", PyExc_ValueError, error.ptr(),
                                     "An argument of the right type but a wrong value: a shape, a size, a "
                                     "setting (a ValueError and a brenvik.Error). str() names the argument.");
  errorClasses.argumentType = errorClass(m, "ArgumentTypeError", PyExc_TypeError, error.ptr(),
                                         "An argument of a wrong type or dtype (a TypeError and a brenvik.Error). "
                                         "str() names the argument.");
  // pybind11 asks the translator registered last first, so this one sees an exception before the
  // one register_exception set up for Failure. A type that none of the clauses catches leaves the
  // lambda again, and pybind11 hands it to the next translator; a plain Failure becomes Error that
  // way.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // Rethrowing is the way to get the type back out of an exception_ptr, so that the catch
      // clauses can pick by it.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const brenvik::FileFailure& failure) {
      raiseFileError(failure);
    } catch (const brenvik::python::ArgumentFailure& failure) {
      PyErr_SetString(errorClasses.argument, failure.what());
    } catch (const brenvik::python::ArgumentTypeFailure& failure) {
      PyErr_SetString(errorClasses.argumentType, failure.what());
    }
  });
  // Runs during import, before Python code can call any of the functions bound below, so the
  // shared headers already hold the 24-bit depth at the first call.
  brenvik::python::setPictureDepth();
  brenvik::python::rememberMainThread();
  brenvik::python::bindPictures(m);
  brenvik::python::bindPlanes(m);
  brenvik::python::bindDesign(m);
  brenvik::python::bindCoding(m);
  brenvik::python::bindIo(m);
  brenvik::python::bindExperiments(m);
  brenvik::python::bindContainer(m);
  brenvik::python::bindReport(m);
}
