// The report of a rate-distortion run (brenvik.report in __init__.py hands
// rd's rows here): the folder writeReport makes for brenvik-tool rd
// --report, from the same sweep records.
#include "bindings.h"
#include "support.h"

#include <brenvik/experiment/report.h>

#include <pybind11/stl.h>

namespace brenvik::python {

namespace {

[[noreturn]] void raiseReportFailure(const ReportFailure& failure) {
  PyObject* type = PyExc_OSError;
  if (failure.error == ReportError::folderNotOurs) type = PyExc_FileExistsError;
  if (failure.error == ReportError::parentMissing) type = PyExc_FileNotFoundError;
  if (failure.error == ReportError::noMetric || failure.error == ReportError::badIndex) type = PyExc_ValueError;
  PyErr_SetString(type, reportFailureText(failure).c_str());
  throw py::error_already_set();
}

}  // namespace

void bindReport(py::module_& m) {
  m.def(
      "_report",
      [](py::list pictures, py::list curves, py::list rows, const std::string& dir, const std::string& rate,
         const std::vector<std::string>& metrics, const std::string& method, std::size_t anchor,
         const std::string& commandLine, const std::vector<std::pair<std::string, std::string>>& settings,
         int threads) {
        ReportInput input;
        input.commandLine = commandLine;
        input.settings = settings;
        input.anchor = anchor;
        input.threads = threads;
        input.rate = rateMeasureOf(rate, "rate");
        input.method = bdMethodOf(method, "bd");
        input.metrics.clear();
        for (const std::string& name : metrics) input.metrics.push_back(qualityMetricOf(name, "metrics"));
        for (py::handle item : pictures) {
          const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
          const PictureView view = checkedPicture(t[1], "pictures");
          const bool bottomUp = t[2].cast<bool>();
          ReportPicture picture;
          picture.name = t[0].cast<std::string>();
          picture.picture.width = view.width;
          picture.picture.height = view.height;
          picture.picture.topDown = !bottomUp;
          picture.picture.pixels = pixelArrayOf(view, bottomUp);
          input.pictures.push_back(std::move(picture));
        }
        input.curves = sweepCurveList(curves);
        // Each row: (picture, curve, point, the dict of rd).
        for (py::handle item : rows) {
          const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
          SweepRow row = sweepRowOf(py::reinterpret_borrow<py::dict>(t[3]));
          row.at = {t[0].cast<std::size_t>(), t[1].cast<std::size_t>(), t[2].cast<std::size_t>()};
          input.rows.push_back(std::move(row));
        }
        const ReportFailure failure = withoutGil([&] { return writeReport(input, dir); });
        if (failure.error != ReportError::none) raiseReportFailure(failure);
      },
      py::arg("pictures"), py::arg("curves"), py::arg("rows"), py::arg("dir"), py::arg("rate"), py::arg("metrics"),
      py::arg("method"), py::arg("anchor"), py::arg("command_line"), py::arg("settings"), py::arg("threads"),
      "The report folder of brenvik.report (see there).");
}

}  // namespace brenvik::python
