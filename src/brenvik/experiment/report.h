// The report of a rate-distortion run: one folder that a browser opens from
// disk, with no server, no network and no script: index.html, and beside it
// the plots as SVG (plots/) and the pictures as PNG (pictures/).
//
// What the page shows:
//   - the settings and the command line that made it, the version, the
//     date, the pictures with their sizes;
//   - one plot per metric, every curve with markers and a legend, over bits
//     per pixel, and the same with a logarithmic rate axis;
//   - the Bjøntegaard table of every curve against the anchor curve, per
//     metric: on the pooled curves, and per picture (mean, 95% interval,
//     least and greatest), the overlap, the points inside it, the warnings
//     and the reason where a delta is missing;
//   - a table of the pictures with their thumbnails and each curve's
//     per-picture BD-rate; a table of every measured row;
//   - for each picture, at up to three rates of the anchor (low, middle,
//     high), the original, each curve's decoded picture at its point closest
//     to that rate, and the difference picture (|decoded - original| x 8 per
//     channel), as crops of one region: the 128 x 128 block where the
//     anchor's decoded picture has its largest squared error; each crop
//     links to the full-size picture and carries its rate and metrics;
//   - the basis images of each transform among the curves.
//
// Pooling over the pictures is the sweep's (poolCurves); a point is drawn
// only when every picture was measured at it. The pictures the comparisons
// show are coded again (runSweep at the points chosen): the codings are
// deterministic, so they are the pictures the rows measured.
//
// The folder appears whole or not at all: it is written under a temporary
// name beside it and renamed into place at the end. An existing folder is
// replaced only when it is empty or an earlier report (its index.html says
// so); anything else there is left alone and refused.
#pragma once

#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/rate_distortion.h>
#include <brenvik/io/bmp_reader.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brenvik {

struct ReportPicture {
  std::string name;    // as given (a path, or "picture N")
  BmpPicture picture;  // 24-bit rows, in the order the sweep coded them
};

struct ReportInput {
  std::string title = "Rate-distortion report";
  std::string commandLine;                                    // as typed, or how Python was called
  std::string date;                                           // "": now, in UTC
  std::vector<std::pair<std::string, std::string>> settings;  // shown in order
  std::vector<std::string> notes;                             // shown under the settings
  std::vector<ReportPicture> pictures;                        // the sweep's pictures, in its order
  std::vector<SweepCurve> curves;                             // the sweep's curves
  std::vector<SweepRow> rows;                                 // what runSweep gave (or a stored run)
  std::size_t anchor = 0;                                     // the curve the BD tables and the crops are against
  RateMeasure rate = RateMeasure::zstd;
  std::vector<QualityMetric> metrics{QualityMetric::psnrY};  // one plot and BD table each
  BdMethod method = BdMethod::pchip;
  // The comparisons' decoded pictures are made by coding their points
  // again (runSweep with these measures, the points chosen, nothing else
  // measured): codings are deterministic. False: no comparisons.
  bool comparisons = true;
  int threads = 0;  // for those codings; 0: defaultCodingThreads()
};

enum class ReportError {
  none,
  noMetric,       // the input names no metric
  badIndex,       // a row's picture or curve, or the anchor, is out of range
  folderNotOurs,  // the folder exists and is neither empty nor an earlier report
  parentMissing,  // the folder's parent is not a folder
  cannotCreate,   // the temporary folder or a file in it could not be made
  writeFailed,    // a file could not be written in full
  cannotReplace,  // the finished folder could not be renamed into place
};

const char* reportErrorMessage(ReportError error);

struct ReportFailure {
  ReportError error = ReportError::none;
  std::string path;     // the file or folder concerned
  int systemError = 0;  // errno, when the system refused
};

// "DIR: exists and is not an earlier report (left alone)", with the
// system's reason when there is one.
std::string reportFailureText(const ReportFailure& failure);

// Checks that `dir` can take a report (before the run that fills it).
ReportFailure checkReportFolder(const std::string& dir);

// Writes the report of `input` to the folder `dir`.
ReportFailure writeReport(const ReportInput& input, const std::string& dir);

// The version of brenvik that writes the reports.
const char* reportVersion();

}  // namespace brenvik
