// The parts of the module, each adding its functions to it.
#pragma once

#include <pybind11/pybind11.h>

namespace brenvik::python {

void bindPictures(pybind11::module_& m);
void bindPlanes(pybind11::module_& m);
void bindDesign(pybind11::module_& m);
void bindCoding(pybind11::module_& m);
void bindIo(pybind11::module_& m);
void bindExperiments(pybind11::module_& m);
void bindContainer(pybind11::module_& m);

// Sets the depth of the engine's process-wide header record to 24, once.
void setPictureDepth();

}  // namespace brenvik::python
