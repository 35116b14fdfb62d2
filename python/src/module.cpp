// The extension module brenvik._brenvik; the package brenvik re-exports it.
#include "bindings.h"
#include "support.h"

#include <brenvik/failure.h>

namespace py = pybind11;

PYBIND11_MODULE(_brenvik, m) {
  m.doc() = "The brenvik engine: pictures as numpy arrays, its coders, filters, measures and design tools.";
  m.attr("__version__") = BRENVIK_VERSION;  // the project's version, as brenvik-tool --version gives it
  auto& error = py::register_exception<brenvik::Failure>(m, "Error", PyExc_RuntimeError);
  error.attr("__doc__") =
      "A failure of the engine (a RuntimeError): str() is the engine's message, such as\n"
      "'code file ends inside a picture' or 'code word longer than five bytes'.";
  brenvik::python::setPictureDepth();
  brenvik::python::bindPictures(m);
  brenvik::python::bindPlanes(m);
  brenvik::python::bindDesign(m);
  brenvik::python::bindCoding(m);
  brenvik::python::bindIo(m);
  brenvik::python::bindExperiments(m);
  brenvik::python::bindContainer(m);
  brenvik::python::bindReport(m);
}
