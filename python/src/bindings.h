// The parts of the module, each adding its functions to it.
#pragma once

#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/rate_distortion.h>

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace brenvik::python {

void bindPictures(pybind11::module_& m);
void bindPlanes(pybind11::module_& m);
void bindDesign(pybind11::module_& m);
void bindCoding(pybind11::module_& m);
void bindIo(pybind11::module_& m);
void bindExperiments(pybind11::module_& m);
void bindContainer(pybind11::module_& m);
void bindReport(pybind11::module_& m);

// The curves of the sweep from their Python descriptions (name, codec,
// transform, filter, settings, the option that gave the settings), checked
// as _sweep checks them; a row of the sweep from the dict _sweep made of it
// (its measures; `at` is left to the caller).
std::vector<SweepCurve> sweepCurveList(pybind11::list curves);
SweepRow sweepRowOf(const pybind11::dict& row);

// The rate measure, metric or Bjøntegaard method a name given as `argument`
// names: ValueError "argument: expected "a", "b" or "c", got "name"" for any
// other name.
RateMeasure rateMeasureOf(const std::string& name, const char* argument);
QualityMetric qualityMetricOf(const std::string& name, const char* argument);
BdMethod bdMethodOf(const std::string& name, const char* argument);

// Sets the depth of the engine's process-wide header record to 24, once.
void setPictureDepth();

}  // namespace brenvik::python
