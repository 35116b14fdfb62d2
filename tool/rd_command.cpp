// rd: every picture coded with every transform (and filter) at every
// quantizer step and with every anchor at its settings, measured and pooled
// per curve and point by the one sweep (rate_distortion.h); then the
// Bjøntegaard tables against one curve, pooled and per picture, for each
// chosen metric, and the CSV, JSON and plots.
//
// The codings run on -j of the coding threads and land in the sweep's rows,
// in a fixed order: the tables, the CSV and the JSON do not depend on the
// number of threads (the times aside).
#include "rd_command.h"

#include "coding_options.h"
#include "command_line.h"
#include "csv_field.h"
#include "input_file.h"
#include "picture_files.h"
#include "tool_error.h"

#include "settings_codec.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/anchors.h>
#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/rate_distortion.h>
#include <brenvik/experiment/rd_plot.h>
#include <brenvik/experiment/report.h>
#include <brenvik/experiment/results_db.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/failure.h>
#include <brenvik/io/picture_file.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace brenvik {

namespace {

// Splits at commas and keeps empty items, so the callers can refuse them. getline yields nothing
// after a last comma, so that empty item is added by hand: "1,2," gives "1", "2" and "", while an
// empty text gives no items at all.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) items.push_back(item);
  // Without this, "1,2," would pass as "1,2" and the stray comma would go unnoticed by the parsers
  // below.
  if (!text.empty() && text.back() == ',') items.emplace_back();
  return items;
}

// A transform of the list: a name, else a matrix file.
std::string resolveTransform(const std::string& item, TransformPair& pair) {
  // Built-in names are tried before the file system, so a matrix file that shares a name with a
  // transform has to be given with a path, such as ./walsh. An empty return means success
  // throughout these helpers.
  if (namedTransform(item, pair)) return "";
  std::error_code error;
  // An item with no slash and no dot that is not an existing file is most likely a mistyped name,
  // so the answer lists the names. Anything else goes on to the matrix reader and gets its error
  // instead. The error_code overload of exists reports a failed lookup as false rather than
  // throwing.
  if (item.find('/') == std::string::npos && item.find('.') == std::string::npos &&
      !std::filesystem::exists(item, error)) {
    std::string names;
    for (const std::string& name : transformNames()) names += (names.empty() ? "" : ", ") + name;
    return "unknown transform '" + item + "' (the names are " + names + "; or give a matrix file)";
  }
  const TransformFileFailure failure = readTransformFile(item, pair);
  return failure.error == TransformFileError::none ? ""
                                                   : "matrix file " + item + ": " + transformFileErrorMessage(failure);
}

// %g drops trailing zeros and keeps six significant digits: 0.5 stays "0.5" and 16 prints as "16",
// not "16.000000".
std::string settingText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// JSON: a number (null when not finite) and a string.
std::string jsonNumber(double v) {
  // JSON has no spelling for infinity or NaN, so a bare "inf" would make the whole document
  // unreadable to a parser.
  if (!std::isfinite(v)) return "null";
  char text[40];
  // Seventeen significant digits are enough for a double to read back as exactly the same value.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Returns the text with its surrounding quotes. Quotes, backslashes and control characters are
// escaped, and bytes from 0x20 up pass through unchanged, so UTF-8 file names stay as they are.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Cell text for the tables and the CSV: a figure that could not be computed (NaN) shows as "-",
// and an infinite one as "inf" or "-inf", whatever the C library would print.
std::string fixed(double v, int decimals) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (std::isnan(v)) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

// Returns an error message, or "" when the list is good. The values are collected aside and
// assigned last, so a refused list leaves steps as it was; the other parsers below work the same
// way. Order and repeats are kept.
std::string parseSteps(const std::string& text, std::vector<float>& steps) {
  std::vector<float> parsed;
  for (const std::string& item : splitList(text)) {
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    // The checks are made on the float, since that is the value kept: 1e-60 is a positive double
    // but narrows to 0 and is refused. Testing *end refuses trailing text, as in "4x".
    const float step = static_cast<float>(v);
    if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(step) || !(step > 0))
      return "'" + item + "' is not a finite positive quantizer step";
    parsed.push_back(step);
  }
  if (parsed.empty()) return "no steps given";
  steps = parsed;
  return "";
}

// Resolves each item to prove that it is a known name or a readable matrix file, then keeps the
// text alone. runRd resolves it again to get the matrices, so a matrix file is read twice in a
// run.
std::string checkTransforms(const std::string& text, std::vector<std::string>& transforms) {
  std::vector<std::string> parsed;
  for (const std::string& item : splitList(text)) {
    if (item.empty()) return "empty transform name";
    TransformPair pair;
    const std::string error = resolveTransform(item, pair);
    if (!error.empty()) return error;
    parsed.push_back(item);
  }
  if (parsed.empty()) return "no transforms given";
  transforms = parsed;
  return "";
}

// Checks names only. Whether a codec is available in this build is asked later, by runRd, so a
// known but unavailable anchor passes here.
std::string parseAnchors(const std::string& text, std::vector<std::string>& anchors) {
  std::vector<std::string> parsed;
  for (const std::string& item : splitList(text)) {
    AnchorCodec codec;
    if (!anchorNamed(item, codec)) {
      std::string names;
      for (AnchorCodec c : anchorCodecs()) names += (names.empty() ? "" : ", ") + std::string(anchorName(c));
      return "unknown anchor '" + item + "' (the anchors are " + names + ")";
    }
    // A repeated anchor is dropped and the first place kept: "jpeg,webp,jpeg" gives jpeg and webp,
    // so there is one curve for each name.
    if (std::find(parsed.begin(), parsed.end(), item) == parsed.end()) parsed.push_back(item);
  }
  if (parsed.empty()) return "no anchors given";
  anchors = parsed;
  return "";
}

// The order of the list is the order of the BD tables and of the plots; a repeat is dropped, as it
// would only make the same table and file twice.
std::string parseMetrics(const std::string& text, std::vector<std::string>& metrics) {
  std::vector<std::string> parsed;
  for (const std::string& item : splitList(text)) {
    QualityMetric metric;
    if (!qualityMetricNamed(item, metric))
      return "unknown metric '" + item + "' (the metrics are psnr-y, psnr-yuv, ssim, ms-ssim)";
    if (std::find(parsed.begin(), parsed.end(), item) == parsed.end()) parsed.push_back(item);
  }
  if (parsed.empty()) return "no metrics given";
  metrics = parsed;
  return "";
}

std::string parseJpegQualities(const std::string& text, std::vector<int>& qualities) {
  std::vector<int> parsed;
  for (const std::string& item : splitList(text)) {
    char* end = nullptr;
    // A number too large for long is clamped by strtol to the largest long, so the range test
    // refuses it too. The narrowing to int below happens only after that test.
    const long q = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || q < 1 || q > 100) return "'" + item + "' is not a JPEG quality (1 to 100)";
    parsed.push_back(static_cast<int>(q));
  }
  if (parsed.empty()) return "no qualities given";
  qualities = parsed;
  return "";
}

void addRdCommand(CLI::App& app) {
  // The run callback holds the shared pointer, and the validators below capture a plain reference
  // to the same object. They depend on that callback to keep the options alive after this function
  // has returned.
  const auto shared = std::make_shared<RdOptions>();
  RdOptions& options = *shared;
  CLI::App* rd = addCommand(app, "rd",
                            "Rate-distortion curves of block transforms on pictures, beside anchor codecs, with "
                            "Bjontegaard tables",
                            [shared] { return runRd(*shared); });
  // Required, but checked by the run: a file can come through --jpeg.
  rd->add_option("files", options.files, "BMP or PNG files")->type_name("FILE...");
  readsFiles(rd, &options.files);
  readsFiles(rd, &options.transformsText, true);  // matrix files among the names
  // The validator is also the parser. CLI11 takes an empty return as valid and any other text as
  // the error to show; on the way checkTransforms fills options.transforms, which is what the run
  // reads for its curves. The other list options follow the same pattern, so changing a Text
  // member alone has no effect on the sweep.
  rd->add_option(
        "--transforms", options.transformsText,
        "Transforms to measure, comma-separated: names (" +
            [] {
              // Joined once, while the option is declared, so the help names whatever
              // transformNames() returns without a second list to maintain.
              std::string names;
              for (const std::string& n : transformNames()) names += (names.empty() ? "" : ",") + n;
              return names;
            }() +
            ") or matrix files; default rdct,chebyshev,walsh,haar")
      ->type_name("LIST")
      ->check(CLI::Validator([&options](std::string& text) { return checkTransforms(text, options.transforms); }, "",
                             "list"));
  rd->add_option("--steps", options.stepsText, "Quantizer steps, comma-separated; default 0.5,1,2,4,8,16,32,64")
      ->type_name("LIST")
      ->check(CLI::Validator([&options](std::string& text) { return parseSteps(text, options.steps); }, "", "list"));
  rd->add_option("--anchor", options.anchor,
                 "Curve the BD tables are against: a transform (with --filter all, transform/filter) or an anchor "
                 "(default rdct)")
      ->type_name("NAME");
  // "--jpeg" alone takes the default qualities; a value that is not a list
  // of numbers is the first file, not the qualities.
  rd->add_option("--jpeg", options.jpegText,
                 "Add the jpeg anchor (libjpeg, baseline, 4:4:4) at these qualities; default 50,75,90,95,100")
      ->type_name("[LIST]")
      ->expected(0, 1)
      ->default_str("50,75,90,95,100")
      ->check(CLI::Validator(
          [&options](std::string& text) {
            // Only digits and commas count as a list. With "--jpeg a.png b.png" the value "a.png"
            // goes to the front of the files and the text becomes the default list, whereas
            // "--jpeg 50,90 a.png" is read as two qualities and one file.
            if (text.find_first_not_of("0123456789,") != std::string::npos) {
              options.files.insert(options.files.begin(), text);
              text = "50,75,90,95,100";
            }
            // An empty value takes the defaults as well; passed on as it is, it would end in "no
            // qualities given".
            if (text.empty()) text = "50,75,90,95,100";
            return parseJpegQualities(text, options.jpegQualities);
          },
          "", "list"));
  rd->add_option("--anchors", options.anchorsText,
                 "Anchor codecs, comma-separated, each over its own sweep: jpeg, jpeg-opt, jpeg-prog, jpeg-flat, "
                 "webp, avif, jxl")
      ->type_name("LIST")
      ->check(
          CLI::Validator([&options](std::string& text) { return parseAnchors(text, options.anchors); }, "", "list"));
  addIntOption(rd, "-j,--jobs", options.jobs, "Codings run at once (default: the coding threads)", 1, 4096,
               "a whole number from 1 to 4096");
  addOutput(rd, "--csv", options.csv, "Also write one CSV row per file, curve and point here");
  addOutput(rd, "--json", options.json, "Also write every row, curve point and table as JSON here");
  rd->add_option("--db", options.db,
                 "Keep every measured point in this results database (SQLite) and code only the points it lacks: a "
                 "rerun codes nothing, an interrupted run goes on where it stopped; several rd runs may share it")
      ->type_name("FILE");
  // CLI11 looks up the excluded option by name at this call, so --db has to be declared before
  // this one.
  rd->add_option("--from-db", options.fromDb,
                 "Make the tables, plots and BD from the rows stored in this results database alone (no files)")
      ->type_name("FILE")
      ->excludes("--db");
  addOutput(rd, "--plot", options.plot,
            "Also write the plot as SVG here (with several metrics, one each: NAME-METRIC.svg)");
  rd->add_flag("--log-rate", options.logRate, "Plot the rate on a logarithmic axis");
  rd->add_option("--report", options.report,
                 "Also write a report here: a folder with index.html, the plots, the tables and the pictures side by "
                 "side, to open in a browser")
      ->type_name("DIR")
      ->check(nonEmptyName());
  // Builds a check for an option with fixed words. The list is copied into the lambda, since the
  // validator outlives this call. Matching is exact, with case. runRd ignores the results of
  // rateMeasureNamed, bdMethodNamed and edgeFilterNamed on the strength of this check, so a word
  // added here must be known there too.
  const auto oneOf = [](std::vector<std::string> words) {
    return CLI::Validator(
        [words](std::string& text) {
          std::string list;
          for (const std::string& w : words) {
            if (text == w) return std::string();
            list += (list.empty() ? "" : ", ") + w;
          }
          return "must be one of " + list + " (got '" + text + "')";
        },
        "", "word");
  };
  rd->add_option("--rate", options.rate,
                 "Rate of the plot and of the BD tables: ac (the coefficient stage, the default), zstd, code, entropy "
                 "(the static zero-order entropy per plane and block position: a reference, not a bound) or file (the "
                 "whole container)")
      ->type_name("RATE")
      ->check(oneOf({"ac", "code", "zstd", "entropy", "file"}));
  rd->add_option("--filter", options.filter,
                 "The decoder's edge filter: edges, inner, none, or all (a curve for each; default none)")
      ->type_name("F")
      ->check(oneOf({"edges", "inner", "none", "all"}));
  rd->add_option("--metric", options.metricsText,
                 "Metrics of the plot and the BD tables, comma-separated: psnr-y, psnr-yuv, ssim, ms-ssim (SSIM-type "
                 "as -10 log10(1 - value) dB; default psnr-y)")
      ->type_name("LIST")
      ->check(
          CLI::Validator([&options](std::string& text) { return parseMetrics(text, options.metrics); }, "", "list"));
  rd->add_option("--bd", options.bd, "The BD method: pchip, akima or cubic (default pchip)")
      ->type_name("METHOD")
      ->check(oneOf({"pchip", "akima", "cubic"}));
  rd->add_option("--zstd-level", options.zstdLevel, "zstd level of the compressed rate (default 19)")
      ->type_name("LEVEL")
      ->check(zstdLevelCheck());
  addMaxPixels(rd, options.maxPixels);
}

namespace {

// The curves of the run, and what the tables say of each.
struct RdCurves {
  // Parallel to filters: every curve pushed here needs a push there, because one curve index is
  // used for both when the rows are written out.
  std::vector<SweepCurve> curves;
  std::vector<std::string> filters;  // brenvik curves: their filter; anchors: ""
};

// "all" turns each transform into three curves; any other value, already checked as an option,
// gives one.
std::vector<std::string> filtersOf(const std::string& filter) {
  if (filter == "all") return {"edges", "inner", "none"};
  return {filter};
}

// One BD row: pooled and per picture.
struct BdRow {
  // Index into the run's curves. It has to be stored because the anchor gets no row, so the place
  // in the table and the curve index drift apart after it.
  std::size_t curve = 0;
  // BD figures between the two curves pooled over all pictures, with their overlap and warnings.
  BdResult pooled;
  // Summaries of the same two figures computed picture by picture, which show how far the pictures
  // disagree.
  DeltaSummary rate, psnr;
};

std::string warningsText(const std::vector<std::string>& warnings) {
  std::string text;
  for (const std::string& w : warnings) text += (text.empty() ? "" : "; ") + w;
  return text;
}

// A spread cannot be estimated from fewer than two values, so a run on one picture shows "-" here.
std::string intervalText(const DeltaSummary& s, int decimals) {
  if (s.count < 2) return "-";
  return fixed(s.low, decimals) + ".." + fixed(s.high, decimals);
}

std::string metricLabel(QualityMetric metric) {
  // There is no default case, so a compiler that checks switches over enums can point out a metric
  // added later. The return after the switch serves values outside the enum.
  switch (metric) {
    case QualityMetric::psnrY: return "PSNR Y";
    case QualityMetric::psnrYuv: return "PSNR YCbCr 6:1:1";
    case QualityMetric::ssim: return "SSIM Y";
    case QualityMetric::msSsim: return "MS-SSIM Y";
  }
  return "";
}

// With several metrics each plot gets its own file, the metric going before the extension:
// out/rd.svg and ssim give out/rd-ssim.svg. With one metric the path is used exactly as given.
std::string plotPathFor(const std::string& plot, const std::string& metric, bool several) {
  if (!several) return plot;
  const std::filesystem::path path(plot);
  return (path.parent_path() / (path.stem().string() + "-" + metric + path.extension().string())).string();
}

// A line of the tables on `out`, or nowhere when it is null.
[[gnu::format(printf, 2, 3)]] void tableLine(FILE* out, const char* format, ...) {
  // runRd passes null when standard output carries data and the run is quiet, so the table code
  // needs no tests of its own.
  if (!out) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(out, format, arguments);
  va_end(arguments);
}

// The results database named by --db or --from-db, or a message and false.
bool openDatabase(const std::string& path, ResultsDatabase& db) {
  // The detail is printed only when there is one, so the message never ends in a dangling colon.
  // Both callers answer false by returning 1.
  const ResultsDbStatus status = openResultsDatabase(path, db);
  if (status.ok()) return true;
  std::fprintf(stderr, "brenvik-tool: %s: %s%s%s\n", path.c_str(), resultsDbMessage(status.error),
               status.detail.empty() ? "" : ": ", status.detail.c_str());
  return false;
}

}  // namespace

// Runs in fixed stages: check the options, build the curves, load the pictures, sweep or take the
// stored rows, pool, then print and write the outputs. Returns 2 when the request cannot be
// carried out as given, 1 when the database, a picture or a coding failed, and 0 otherwise.
// Conflicting outputs and failures of the transforms or the report are thrown as UsageError or
// ToolError.
int runRd(const RdOptions& options) {
  if (options.files.empty() && options.fromDb.empty()) {
    std::fprintf(stderr, "brenvik-tool: rd: no files given\n");
    return 2;
  }
  // The pictures of stored rows come from the database, so files on the command line would have no
  // rows to go with.
  if (!options.files.empty() && !options.fromDb.empty()) {
    std::fprintf(stderr, "brenvik-tool: rd: --from-db makes the tables from stored rows alone: give no files\n");
    return 2;
  }
  // Standard output carries one data output at most; when it carries one,
  // the tables go to standard error (and a quiet run leaves them out).
  int onStandardOutput = 0;
  for (const std::string* output : {&options.csv, &options.json, &options.plot})
    onStandardOutput += isStandardStream(*output) ? 1 : 0;
  if (onStandardOutput > 1) throw UsageError("--csv, --json, --plot: only one of them can go to standard output (-)");
  // Several plots need several names, which a single stream cannot give. This and the checks above
  // come before any coding, so a long sweep is not lost to a bad combination of outputs.
  if (isStandardStream(options.plot) && options.metrics.size() > 1)
    throw UsageError("--plot -: several --metric make a plot each, NAME-METRIC.svg; name a file");
  // Three cases: the tables go to standard output when nothing else uses it, to standard error
  // when a CSV, JSON or plot does, and nowhere when the run is quiet as well.
  FILE* const tableOut = onStandardOutput == 0 ? stdout : quietRun() ? nullptr : stderr;
  RateMeasure rate = RateMeasure::ac;
  // The result is not tested: the option accepts a fixed set of words, and the initial value
  // stands should a word not be known.
  rateMeasureNamed(options.rate, rate);
  BdMethod method = BdMethod::pchip;
  bdMethodNamed(options.bd, method);
  std::vector<QualityMetric> metrics;
  for (const std::string& name : options.metrics) {
    QualityMetric m;
    if (qualityMetricNamed(name, m)) metrics.push_back(m);
  }
  // The curves: every transform with every filter, then the anchors; or
  // what the results database holds.
  RdCurves run;
  const std::vector<std::string> filters = filtersOf(options.filter);
  // Decides whether curve names carry their filter. With --filter all, rdct becomes rdct/edges,
  // rdct/inner and rdct/none; with a single filter the name stays rdct, and the filter is told in
  // the headings and the plot legend instead.
  bool severalFilters = filters.size() > 1;
  // Stays empty unless --from-db is given, so the later loop over its picture names does nothing
  // in a normal run.
  StoredSweep stored;
  if (!options.fromDb.empty()) {
    ResultsDatabase db;
    if (!openDatabase(options.fromDb, db)) return 1;
    std::vector<StoredRow> storedRows;
    const ResultsDbStatus read = readStoredRows(db, storedRows);
    if (!read.ok()) {
      std::fprintf(stderr, "brenvik-tool: %s: %s: %s\n", options.fromDb.c_str(), resultsDbMessage(read.error),
                   read.detail.c_str());
      return 1;
    }
    // The zstd level selects among the stored rows, which is why an empty result is reported
    // together with the level: the database may well hold rows at another one.
    SweepMeasures measures;
    measures.zstdLevel = options.zstdLevel;
    stored = storedSweep(storedRows, measures);
    if (stored.rows.empty()) {
      std::fprintf(stderr, "brenvik-tool: %s: no rows stored at zstd level %d\n", options.fromDb.c_str(),
                   options.zstdLevel);
      return 1;
    }
    run.curves = stored.curves;
    for (const SweepCurve& c : run.curves) {
      // The second half of the pair that RdCurves needs, with "" for an anchor, which has no edge
      // filter.
      run.filters.push_back(c.codec == CurveCodec::anchor ? "" : edgeFilterName(c.settings.filter));
      if (c.name.find('/') != std::string::npos) severalFilters = true;
    }
  }
  // With --from-db the loop gets an empty list, since the curves are already there and
  // options.transforms must add none.
  for (const std::string& item : options.fromDb.empty() ? options.transforms : std::vector<std::string>{}) {
    TransformPair pair;
    // Resolved again because the option check kept only the text. A matrix file can have changed
    // or gone since, so an error here is still possible and is thrown.
    const std::string error = resolveTransform(item, pair);
    if (!error.empty()) throw ToolError("--transforms: " + error);
    for (const std::string& filter : filters) {
      SweepCurve curve;
      curve.name = severalFilters ? item + "/" + filter : item;
      curve.settings.forward = pair.forward;
      curve.settings.inverse = pair.inverse;
      edgeFilterNamed(filter, curve.settings.filter);  // checked as an option
      // All filters of a transform get the same steps, so their curves have the same points and
      // can be compared setting by setting.
      for (const float step : options.steps) curve.points.push_back(step);
      run.curves.push_back(curve);
      run.filters.push_back(filter);
    }
  }
  std::vector<std::string> anchorList = options.fromDb.empty() ? options.anchors : std::vector<std::string>{};
  // --jpeg adds the jpeg curve ahead of the other anchors unless --anchors already names it. In
  // that case it keeps its place there, and only its qualities change.
  if (options.fromDb.empty() && !options.jpegQualities.empty() &&
      std::find(anchorList.begin(), anchorList.end(), "jpeg") == anchorList.end())
    anchorList.insert(anchorList.begin(), "jpeg");
  for (const std::string& name : anchorList) {
    AnchorCodec codec = AnchorCodec::jpeg;
    anchorNamed(name, codec);
    // Asked while the curves are built, so a missing codec ends the run before any picture is
    // loaded or coded.
    if (!anchorAvailable(codec)) {
      std::fprintf(stderr, "brenvik-tool: --anchors: %s: %s\n", name.c_str(), anchorUnavailableReason(codec).c_str());
      return 2;
    }
    SweepCurve curve;
    curve.name = name;
    curve.codec = CurveCodec::anchor;
    curve.anchor = codec;
    // The given qualities apply to the plain jpeg anchor alone. With "--jpeg 50,90 --anchors
    // jpeg-opt,webp", jpeg is measured at 50 and 90, and the other two at their default settings.
    if (codec == AnchorCodec::jpeg && !options.jpegQualities.empty())
      for (const int q : options.jpegQualities) curve.points.push_back(q);
    else
      curve.points = defaultAnchorSettings(codec);
    run.curves.push_back(curve);
    run.filters.push_back("");
  }
  const std::vector<SweepCurve>& curves = run.curves;
  // One past the last curve stands for "not found". It must be replaced before the index is used,
  // as the code below reads curves[anchor] with no further test.
  std::size_t anchor = curves.size();
  for (std::size_t c = 0; c < curves.size(); ++c)
    if (curves[c].name == options.anchor) anchor = c;
  // Second try, for a transform named without a filter: with --filter all, "--anchor rdct" matches
  // no curve exactly and falls back to rdct/none.
  if (anchor == curves.size())
    for (std::size_t c = 0; c < curves.size(); ++c)
      if (curves[c].name == options.anchor + "/none") anchor = c;
  if (anchor == curves.size()) {
    std::fprintf(stderr, "brenvik-tool: --anchor: '%s' is not among the curves (the --transforms%s, or --anchors)\n",
                 options.anchor.c_str(), severalFilters ? " with their filters" : "");
    return 2;
  }

  if (!options.report.empty()) {
    // Refused before anything is measured.
    const ReportFailure failure = checkReportFolder(options.report);
    // Thrown here, ahead of loading and coding, so that a folder that cannot take the report costs
    // no measuring time.
    if (failure.error != ReportError::none) throw ToolError("--report: " + reportFailureText(failure));
  }

  // The filter the tables name: the option's, or with --from-db the stored
  // curves' own when they share one.
  std::string runFilter = options.filter;
  if (!options.fromDb.empty()) {
    // The filters are folded into one word. "edges" and "edges" give "edges"; "edges" and "none"
    // give "as stored", which then sticks, since it equals no filter name. Anchors are passed
    // over, and a database with anchors alone ends as "none".
    runFilter.clear();
    for (const std::string& f : run.filters)
      if (!f.empty()) runFilter = runFilter.empty() || runFilter == f ? f : "as stored";
    if (runFilter.empty()) runFilter = "none";
  }
  // Failures of single pictures or codings set this to 1 and the run goes on, so the good results
  // are still written and the exit code tells of the bad ones.
  int status = 0;
  std::vector<SweepPicture> pictures;
  std::vector<std::string> pictureErrors;
  // Parallel to pictures and, like topDown, filled only for a picture that loaded.
  std::vector<std::string> hashes;  // with --db: the SHA-256 of each picture's file
  std::vector<bool> topDown;        // each picture's row order, for the report
  for (const std::string& path : options.files) {
    SweepPicture picture;
    picture.name = path;
    try {
      BmpPicture bmp = loadPicture(path, PictureLimits{options.maxPixels, true});
      // Done after loadPicture has succeeded and before the picture is pushed, so a failure of
      // either leaves all three vectors untouched. A hash pushed for a picture that then failed
      // would shift every later picture onto the wrong hash.
      if (!options.db.empty()) hashes.push_back(sha256Hex(InputBytes::fromPath(path).bytes()));
      const bool rowsTopDown = bmp.topDown;
      // The pixels are held through a shared pointer, so copying the SweepPicture into the list
      // does not copy them.
      auto image = std::make_shared<SweepImage>();
      image->width = bmp.width;
      image->height = bmp.height;
      image->pixels = std::move(bmp.pixels);
      picture.image = image;
      pictures.push_back(picture);
      topDown.push_back(rowsTopDown);
    } catch (const ToolError& e) {
      // Path and message travel as one string. The CSV, the JSON and the report cut it at the
      // first newline, and each takes the part it needs.
      pictureErrors.push_back(path + "\n" + e.what());
      std::fprintf(stderr, "brenvik-tool: %s\n", e.what());
      status = 1;
    } catch (const PictureFailure& e) {
      pictureErrors.push_back(path + "\n" + e.what());
      std::fprintf(stderr, "brenvik-tool: %s: %s\n", path.c_str(), e.what());
      status = 1;
    }
  }
  // These pictures have a name and no image. The files are empty in this case, so the list starts
  // at index 0 and the picture numbers in the stored rows fit it.
  for (const std::string& name : stored.pictureNames) pictures.push_back(SweepPicture{name, nullptr, nullptr});

  SweepOptions sweep;
  sweep.threads = options.jobs;
  sweep.measures.zstdLevel = options.zstdLevel;
  // The size of the whole file is worked out, not measured from a written file: the fixed header
  // plus the stored stream, so a stream of 1000 bytes counts as 1000 and the header size.
  sweep.measures.fileBytes = [](const CodingSettings&, std::uint64_t stored, int, int) {
    return static_cast<std::uint64_t>(settingsCodedFileHeaderSize) + stored;
  };
  std::size_t total = 0, finished = 0;
  // The number of codings: 4 transforms at 8 steps and one anchor at 5 qualities make 37 points,
  // and 3 pictures make 111.
  for (const SweepCurve& c : curves) total += c.points.size() * pictures.size();
  // The progress line rewrites itself with terminal control codes, which would only litter a log
  // file, so it needs a terminal on standard error.
  const bool showProgress = !quietRun() && ::isatty(2) == 1;
  // The counter is a plain variable without a lock, so this relies on the sweep calling it for one
  // row at a time. It also captures locals by reference and must not outlive this function.
  sweep.onRow = [&](const SweepRow& r) {
    ++finished;
    if (showProgress)
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s %s", finished, total, pictures[r.at.picture].name.c_str(),
                   curves[r.at.curve].name.c_str());
  };
  // Declared outside the block below because the sweep runs after it: the database and the counts
  // must still exist then.
  ResultsDatabase db;
  ResultsDbCounts counts;
  if (!options.db.empty()) {
    if (!openDatabase(options.db, db)) return 1;
    // Comes after the measures and onRow are set and before runSweep, as it works on the very
    // options that the sweep is about to use.
    keepSweepInDatabase(db, hashes, pictures, curves, sweep, counts);
  }
  // From here on the two sources look alike: pooling, tables and files work on these rows and do
  // not ask whether they were just measured or stored.
  const std::vector<SweepRow> rows = options.fromDb.empty() ? runSweep(pictures, curves, sweep) : stored.rows;
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  if (!options.db.empty()) {
    // A database failure is reported only after the sweep, and the rows are still used for all
    // outputs; it shows in the exit code.
    if (!counts.failure.ok()) {
      std::fprintf(stderr, "brenvik-tool: %s: %s%s%s\n", options.db.c_str(), resultsDbMessage(counts.failure.error),
                   counts.failure.detail.empty() ? "" : ": ", counts.failure.detail.c_str());
      status = 1;
    }
    if (!quietRun())
      std::fprintf(stderr, "%s: %zu points found, %zu coded and stored\n", options.db.c_str(), counts.found,
                   counts.coded);
  }
  // Errors are printed together after the sweep, in the order of the rows, so they neither break
  // the progress line nor depend on which thread finished first.
  for (const SweepRow& r : rows) {
    if (r.error.empty()) continue;
    const SweepCurve& c = curves[r.at.curve];
    const std::string setting =
        (c.codec == CurveCodec::brenvik ? std::string("step") : std::string(anchorSettingName(c.anchor))) + " " +
        settingText(c.points[r.at.point]);
    std::fprintf(stderr, "brenvik-tool: %s: %s at %s: %s\n", pictures[r.at.picture].name.c_str(), c.name.c_str(),
                 setting.c_str(), r.error.c_str());
    status = 1;
  }
  // Indexed by curve, then by point, in the order of curves and of their points; all the loops
  // below count on that.
  const std::vector<std::vector<PooledPoint>> pooled = poolCurves(rows, curves);

  // The table of every curve's points.
  tableLine(tableOut,
            "%zu files; bits per pixel: total bits over total pixels; PSNR: from the summed squared errors; SSIM: "
            "pixel-weighted mean; filter %s, zstd level %d\n",
            pictures.size(), runFilter.c_str(), options.zstdLevel);
  tableLine(tableOut, "%-14s %6s %5s %10s %8s %8s %8s %8s %8s %7s %7s %7s %7s %8s %8s %8s %8s\n", "curve", "point",
            "files", (std::string(rateMeasureName(rate)) + " B").c_str(), "code", "zstd", "ac", "entropy", "file",
            "PSNR Y", "Cb", "Cr", "YCbCr", "SSIM", "MS-SSIM", "enc MP/s", "dec MP/s");
  for (std::size_t c = 0; c < curves.size(); ++c)
    for (std::size_t k = 0; k < curves[c].points.size(); ++k) {
      const PooledPoint& p = pooled[c][k];
      const bool isAnchor = curves[c].codec == CurveCodec::anchor;
      // An anchor whose setting is a quality gets a "q", as in "q75", so that it is not read as a
      // quantizer step.
      const std::string setting =
          (isAnchor && std::string(anchorSettingName(curves[c].anchor)) == "quality" ? "q" : "") +
          settingText(curves[c].points[k]);
      // Nothing was pooled for this point, so there are no pixels to divide by; the line says so
      // in place of the figures.
      if (p.files == 0) {
        tableLine(tableOut, "%-14s %6s %5d  (no file measured)\n", curves[c].name.c_str(), setting.c_str(), 0);
        continue;
      }
      // rateOf gives bits per pixel, and the column shows bytes: 2 bits per pixel over 1,000,000
      // pixels are 250,000 bytes.
      const double bytes = rateOf(p, rate, curves[c].codec) * p.pixels / 8;
      // Byte counts take a factor of 8 to become bits per pixel, while entropyBits is in bits
      // already. An anchor shows "-" for the zstd, ac and entropy stages, which belong to this
      // coder alone.
      tableLine(tableOut, "%-14s %6s %5d %10.0f %8s %8s %8s %8s %8s %7s %7s %7s %7s %8s %8s %8s %8s\n",
                curves[c].name.c_str(), setting.c_str(), p.files, bytes, fixed(8 * p.codeBytes / p.pixels, 3).c_str(),
                isAnchor ? "-" : fixed(8 * p.zstdBytes / p.pixels, 3).c_str(),
                isAnchor ? "-" : fixed(8 * p.acBytes / p.pixels, 3).c_str(),
                isAnchor ? "-" : fixed(p.entropyBits / p.pixels, 3).c_str(),
                fixed(8 * p.fileBytes / p.pixels, 3).c_str(), fixed(static_cast<double>(p.psnr[0]), 2).c_str(),
                fixed(static_cast<double>(p.psnr[1]), 2).c_str(), fixed(static_cast<double>(p.psnr[2]), 2).c_str(),
                fixed(metricOf(p, QualityMetric::psnrYuv), 2).c_str(), fixed(p.ssim, 5).c_str(),
                fixed(p.msSsim, 5).c_str(), fixed(p.pixels / p.encodeSeconds / 1e6, 1).c_str(),
                fixed(p.pixels / p.decodeSeconds / 1e6, 1).c_str());
    }

  // The Bjøntegaard tables, one per metric.
  std::vector<std::pair<QualityMetric, std::vector<BdRow>>> tables;
  for (const QualityMetric metric : metrics) {
    std::vector<BdRow> table;
    // Computed once per metric, since every curve of the table is compared with the same pooled
    // points.
    const std::vector<RatePoint> anchorPoints = curvePoints(pooled[anchor], curves[anchor], rate, metric);
    for (std::size_t c = 0; c < curves.size(); ++c) {
      if (c == anchor) continue;
      BdRow row;
      row.curve = c;
      row.pooled = bjontegaard(anchorPoints, curvePoints(pooled[c], curves[c], rate, metric), method);
      std::vector<double> rates, psnrs;
      // The comparison is repeated for each picture on its own. In the pooled curves a large
      // picture weighs more, as bits and pixels are summed; these deltas show whether the pooled
      // figure holds across the pictures.
      for (std::size_t p = 0; p < pictures.size(); ++p) {
        const BdResult d = bjontegaard(pictureCurvePoints(rows, p, anchor, curves[anchor].codec, rate, metric),
                                       pictureCurvePoints(rows, p, c, curves[c].codec, rate, metric), method);
        rates.push_back(d.rate);
        psnrs.push_back(d.psnr);
      }
      row.rate = summariseDeltas(rates);
      row.psnr = summariseDeltas(psnrs);
      table.push_back(row);
    }
    const std::string filterText = severalFilters ? "filters as named" : "filter " + runFilter;
    tableLine(tableOut, "\nBD against %s (%s; rate: %s bits per pixel, anchors: their files; %s dB; %s)\n",
              curves[anchor].name.c_str(), options.bd.c_str(), options.rate.c_str(), qualityMetricName(metric),
              filterText.c_str());
    tableLine(tableOut, "%-14s %9s %9s %17s %17s %9s %13s %7s  %s\n", "curve", "BD-rate %", "mean %", "95% interval",
              "min..max", "BD dB", "overlap dB", "points", "warnings");
    for (const BdRow& row : table) {
      const BdResult& d = row.pooled;
      // No overlap is marked by NaN in the lower end, and one dash then reads better than "-..-".
      const std::string overlap =
          std::isnan(d.overlapLow) ? "-" : fixed(d.overlapLow, 2) + ".." + fixed(d.overlapHigh, 2);
      // Points of the anchor, then of this curve, that lie inside the overlap: "2/6" warns that
      // the anchor's side rests on two points.
      const std::string inside = std::to_string(d.anchorInside) + "/" + std::to_string(d.testInside);
      std::string notes = warningsText(d.warnings);
      if (!d.missing.empty()) notes += (notes.empty() ? "" : "; ") + ("no BD-rate: " + d.missing);
      // Both figures often fail for one reason, so the second is added only when it says something
      // else.
      if (!d.psnrMissing.empty() && d.psnrMissing != d.missing)
        notes += (notes.empty() ? "" : "; ") + ("no BD dB: " + d.psnrMissing);
      const std::string range =
          row.rate.count > 0 ? fixed(row.rate.min, 2) + ".." + fixed(row.rate.max, 2) : std::string("-");
      tableLine(tableOut, "%-14s %9s %9s %17s %17s %9s %13s %7s  %s\n", curves[row.curve].name.c_str(),
                fixed(d.rate, 2).c_str(), fixed(row.rate.mean, 2).c_str(), intervalText(row.rate, 2).c_str(),
                range.c_str(), fixed(d.psnr, 3).c_str(), overlap.c_str(), inside.c_str(), notes.c_str());
    }
    // Kept for the JSON, which writes the same figures as the printed tables without computing
    // them again.
    tables.emplace_back(metric, std::move(table));
  }

  if (!options.csv.empty()) {
    std::string csv =
        "file,width,height,curve,transform,filter,anchor,step,setting,code_bytes,code_bpp,zstd_bytes,zstd_bpp,"
        "ac_bytes,ac_bpp,entropy_bpp,file_bytes,file_bpp,psnr_y,psnr_cb,psnr_cr,psnr_ycbcr,ssim_y,ms_ssim_y,encode_"
        "mpixel_s,"
        "decode_mpixel_s,error\n";
    for (const std::string& failed : pictureErrors) {
      // The first newline is the seam put in when the picture failed. Such a row has the path in
      // front and the message at the end, with nothing measured between.
      const std::size_t cut = failed.find('\n');
      csv += csvField(failed.substr(0, cut)) + ",,,,,,,,,,,,,,,,,,,,,,,,,," + csvField(failed.substr(cut + 1)) + "\n";
    }
    for (const SweepRow& r : rows) {
      const SweepCurve& c = curves[r.at.curve];
      const bool isAnchor = c.codec == CurveCodec::anchor;
      // Made a double once, so the divisions by it below are not integer divisions.
      const double pixels = static_cast<double>(r.pixels);
      // The step column is filled for transforms only, while setting holds the point for
      // transforms and anchors alike. Names go through csvField because a path may contain commas
      // or quotes.
      csv += csvField(pictures[r.at.picture].name) + "," + std::to_string(r.width) + "," + std::to_string(r.height) +
             "," + csvField(c.name) + "," + (isAnchor ? "" : csvField(c.name.substr(0, c.name.rfind('/')))) + "," +
             run.filters[r.at.curve] + "," + (isAnchor ? anchorName(c.anchor) : "") + "," +
             (isAnchor ? "" : settingText(c.points[r.at.point])) + "," + settingText(c.points[r.at.point]) + ",";
      // The columns that tell which coding it was are already written, so a failed one can still
      // be found by file, curve and setting; its measures are left out.
      if (!r.error.empty()) {
        csv += ",,,,,,,,,,,,,,,,,," + csvField(r.error) + "\n";
        continue;
      }
      // For an anchor the "," in place of a stage stands for two empty cells, bytes and bits per
      // pixel, which keeps the later columns in line. For the rest, 25,000 bytes over 100,000
      // pixels come out as 2.0000.
      csv += std::to_string(r.codeBytes) + "," + fixed(8.0 * r.codeBytes / pixels, 4) + "," +
             (isAnchor ? "," : std::to_string(r.zstdBytes) + "," + fixed(8.0 * r.zstdBytes / pixels, 4)) + "," +
             (isAnchor ? "," : std::to_string(r.acBytes) + "," + fixed(8.0 * r.acBytes / pixels, 4)) + "," +
             (isAnchor ? "" : fixed(r.entropyBits / pixels, 4)) + "," + std::to_string(r.fileBytes) + "," +
             fixed(8.0 * r.fileBytes / pixels, 4) + "," + fixed(static_cast<double>(r.psnr[0]), 4) + "," +
             fixed(static_cast<double>(r.psnr[1]), 4) + "," + fixed(static_cast<double>(r.psnr[2]), 4) + "," +
             fixed(metricOf(r, QualityMetric::psnrYuv), 4) + "," + fixed(r.ssim, 6) + "," + fixed(r.msSsim, 6) + "," +
             fixed(pixels / r.encodeSeconds / 1e6, 2) + "," + fixed(pixels / r.decodeSeconds / 1e6, 2) + ",\n";
    }
    saveBytes(options.csv, std::vector<std::uint8_t>(csv.begin(), csv.end()));
  }

  if (!options.json.empty()) {
    // Built by hand, with each separator written before an element and skipped for the first, so
    // no list ends in a comma, which JSON forbids.
    std::string json = "{\n\"files\": [";
    for (std::size_t p = 0; p < pictures.size(); ++p) json += (p ? ", " : "") + jsonString(pictures[p].name);
    json += "],\n\"failed_files\": [";
    for (std::size_t i = 0; i < pictureErrors.size(); ++i) {
      const std::size_t cut = pictureErrors[i].find('\n');
      json += std::string(i ? ", " : "") + "{\"file\": " + jsonString(pictureErrors[i].substr(0, cut)) +
              ", \"error\": " + jsonString(pictureErrors[i].substr(cut + 1)) + "}";
    }
    json += "],\n\"filter\": " + jsonString(runFilter) + ", \"rate\": " + jsonString(options.rate) +
            ", \"bd_method\": " + jsonString(options.bd) + ", \"zstd_level\": " + std::to_string(options.zstdLevel) +
            ", \"anchor\": " + jsonString(curves[anchor].name) + ",\n\"rows\": [\n";
    // Failed codings are listed too. A reader has to look at "error" first: it is null for a good
    // row, and otherwise the measures beside it mean nothing.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SweepRow& r = rows[i];
      const SweepCurve& c = curves[r.at.curve];
      json += std::string(i ? ",\n" : "") + "{\"file\": " + jsonString(pictures[r.at.picture].name) +
              ", \"curve\": " + jsonString(c.name) + ", \"filter\": " + jsonString(run.filters[r.at.curve]) +
              ", \"setting\": " + jsonNumber(c.points[r.at.point]) + ", \"width\": " + std::to_string(r.width) +
              ", \"height\": " + std::to_string(r.height) +
              ", \"error\": " + (r.error.empty() ? "null" : jsonString(r.error)) +
              ", \"code_bytes\": " + std::to_string(r.codeBytes) + ", \"zstd_bytes\": " + std::to_string(r.zstdBytes) +
              ", \"ac_bytes\": " + std::to_string(r.acBytes) + ", \"file_bytes\": " + std::to_string(r.fileBytes) +
              ", \"entropy_bits\": " + jsonNumber(r.entropyBits) +
              ", \"psnr_y\": " + jsonNumber(static_cast<double>(r.psnr[0])) +
              ", \"psnr_cb\": " + jsonNumber(static_cast<double>(r.psnr[1])) +
              ", \"psnr_cr\": " + jsonNumber(static_cast<double>(r.psnr[2])) +
              ", \"psnr_ycbcr\": " + jsonNumber(metricOf(r, QualityMetric::psnrYuv)) +
              ", \"ssim_y\": " + jsonNumber(r.ssim) + ", \"ms_ssim_y\": " + jsonNumber(r.msSsim) +
              ", \"encode_seconds\": " + jsonNumber(r.encodeSeconds) +
              ", \"decode_seconds\": " + jsonNumber(r.decodeSeconds) + "}";
    }
    json += "\n],\n\"curves\": [\n";
    for (std::size_t c = 0; c < curves.size(); ++c) {
      json += std::string(c ? ",\n" : "") + "{\"name\": " + jsonString(curves[c].name) + ", \"codec\": " +
              jsonString(curves[c].codec == CurveCodec::brenvik ? "brenvik" : anchorName(curves[c].anchor)) +
              ", \"filter\": " + jsonString(run.filters[c]) + ", \"points\": [";
      // The counts of measured and failed files stand beside the sums, so a reader can tell a
      // point pooled over all pictures from one that lacks some.
      for (std::size_t k = 0; k < curves[c].points.size(); ++k) {
        const PooledPoint& p = pooled[c][k];
        json += std::string(k ? ", " : "") + "{\"setting\": " + jsonNumber(curves[c].points[k]) +
                ", \"files\": " + std::to_string(p.files) + ", \"failed\": " + std::to_string(p.failed) +
                ", \"pixels\": " + jsonNumber(p.pixels) + ", \"code_bytes\": " + jsonNumber(p.codeBytes) +
                ", \"zstd_bytes\": " + jsonNumber(p.zstdBytes) + ", \"ac_bytes\": " + jsonNumber(p.acBytes) +
                ", \"file_bytes\": " + jsonNumber(p.fileBytes) + ", \"entropy_bits\": " + jsonNumber(p.entropyBits) +
                ", \"bpp\": " + jsonNumber(rateOf(p, rate, curves[c].codec)) +
                ", \"psnr_y\": " + jsonNumber(static_cast<double>(p.psnr[0])) +
                ", \"psnr_cb\": " + jsonNumber(static_cast<double>(p.psnr[1])) +
                ", \"psnr_cr\": " + jsonNumber(static_cast<double>(p.psnr[2])) +
                ", \"psnr_ycbcr\": " + jsonNumber(metricOf(p, QualityMetric::psnrYuv)) +
                ", \"ssim_y\": " + jsonNumber(p.ssim) + ", \"ms_ssim_y\": " + jsonNumber(p.msSsim) + "}";
      }
      json += "]}";
    }
    json += "\n],\n\"bd\": [\n";
    for (std::size_t t = 0; t < tables.size(); ++t) {
      json += std::string(t ? ",\n" : "") + "{\"metric\": " + jsonString(qualityMetricName(tables[t].first)) +
              ", \"rows\": [";
      for (std::size_t i = 0; i < tables[t].second.size(); ++i) {
        const BdRow& row = tables[t].second[i];
        const BdResult& d = row.pooled;
        std::string warnings;
        for (const std::string& w : d.warnings) warnings += (warnings.empty() ? "" : ", ") + jsonString(w);
        // One shape for both per-picture summaries. Figures that are not finite become null
        // through jsonNumber, so the keys are there in any case.
        const auto summary = [](const DeltaSummary& s) {
          return "{\"count\": " + std::to_string(s.count) + ", \"mean\": " + jsonNumber(s.mean) +
                 ", \"low\": " + jsonNumber(s.low) + ", \"high\": " + jsonNumber(s.high) +
                 ", \"min\": " + jsonNumber(s.min) + ", \"max\": " + jsonNumber(s.max) + "}";
        };
        // The reason for a missing figure is null when there is none, which lets a reader tell a
        // BD-rate that could not be computed from one that was.
        json += std::string(i ? ",\n  " : "\n  ") + "{\"curve\": " + jsonString(curves[row.curve].name) +
                ", \"bd_rate\": " + jsonNumber(d.rate) + ", \"bd_db\": " + jsonNumber(d.psnr) +
                ", \"rate_missing\": " + (d.missing.empty() ? "null" : jsonString(d.missing)) +
                ", \"db_missing\": " + (d.psnrMissing.empty() ? "null" : jsonString(d.psnrMissing)) +
                ", \"overlap\": [" + jsonNumber(d.overlapLow) + ", " + jsonNumber(d.overlapHigh) +
                "], \"anchor_points_inside\": " + std::to_string(d.anchorInside) +
                ", \"test_points_inside\": " + std::to_string(d.testInside) + ", \"warnings\": [" + warnings +
                "], \"per_image_rate\": " + summary(row.rate) + ", \"per_image_db\": " + summary(row.psnr) + "}";
      }
      json += "]}";
    }
    json += "\n]\n}\n";
    saveBytes(options.json, std::vector<std::uint8_t>(json.begin(), json.end()));
  }

  if (!options.plot.empty()) {
    for (const QualityMetric metric : metrics) {
      std::vector<PlotCurve> plotted;
      for (std::size_t c = 0; c < curves.size(); ++c) {
        PlotCurve curve;
        // With a single filter the curve name lacks it, so the legend adds it, as in rdct/none.
        // With several filters the name already has it, and an anchor keeps its bare name.
        curve.name = curves[c].codec == CurveCodec::brenvik && !severalFilters ? curves[c].name + "/" + run.filters[c]
                                                                               : curves[c].name;
        // The same call as for the BD tables, so the plot shows exactly the pooled points they
        // were computed from. The psnr field holds whichever metric was asked for, in dB.
        for (const RatePoint& p : curvePoints(pooled[c], curves[c], rate, metric)) {
          curve.x.push_back(p.rate);
          curve.y.push_back(p.psnr);
        }
        plotted.push_back(curve);
      }
      const std::string label = metricLabel(metric);
      const std::string title = (metric == QualityMetric::psnrY ? std::string("Y-PSNR") : label) +
                                " over bits per pixel, " + std::to_string(pictures.size()) +
                                (pictures.size() == 1 ? " file" : " files");
      const std::string xLabel = "bits per pixel (" + options.rate + "; anchors: file size)";
      const std::string yLabel = label + " (dB)";
      const std::string svg = rdPlotSvg(plotted, title, xLabel, yLabel, options.logRate);
      saveBytes(plotPathFor(options.plot, qualityMetricName(metric), metrics.size() > 1),
                std::vector<std::uint8_t>(svg.begin(), svg.end()));
    }
  }
  if (!options.report.empty()) {
    ReportInput report;
    report.commandLine = commandLine();
    // Joins items with commas, turning each into text with the function given, so one lambda
    // serves both the names and the steps.
    const auto list = [](const auto& items, const auto& text) {
      std::string joined;
      for (const auto& item : items) {
        if (!joined.empty()) joined += ',';
        joined += text(item);
      }
      return joined;
    };
    // Taken from the curves, not from the options, so that the jpeg curve added by --jpeg is
    // listed too.
    std::vector<std::string> anchorNames;
    for (const SweepCurve& c : curves)
      if (c.codec == CurveCodec::anchor) anchorNames.push_back(c.name);
    report.settings = {
        {"transforms", list(options.transforms, [](const std::string& t) { return t; })},
        {"steps", list(options.steps, [](float step) { return settingText(step); })},
        {"anchors", anchorNames.empty() ? "none" : list(anchorNames, [](const std::string& a) { return a; })},
        {"edge filter", runFilter},
        {"zstd level", std::to_string(options.zstdLevel)},
        {"BD method", options.bd}};
    for (const std::string& failed : pictureErrors) {
      const std::size_t cut = failed.find('\n');
      report.notes.push_back(failed.substr(cut + 1));  // the message names the file
    }
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      ReportPicture picture;
      picture.name = pictures[p].name;
      // An image is present exactly for pictures loaded above, and for those topDown has an entry
      // at the same index. Pictures from the database have neither, so topDown must not be read
      // for them.
      if (pictures[p].image) {
        picture.picture.width = pictures[p].image->width;
        picture.picture.height = pictures[p].image->height;
        picture.picture.topDown = topDown[p];
        picture.picture.pixels = pictures[p].image->pixels;
      } else {
        // A picture known from the results database only: its file, read
        // again (the report shows its pixels).
        try {
          // The stored name is used as a path, so the file must still be readable there, seen from
          // the current directory.
          picture.picture = loadPicture(pictures[p].name, PictureLimits{options.maxPixels, true});
        } catch (const ToolError& e) {
          throw ToolError(std::string("--report: ") + e.what());
        }
      }
      report.pictures.push_back(std::move(picture));
    }
    report.curves = curves;
    report.rows = rows;
    // An index into the curves copied above, not a name, so the report must get the curves in this
    // same order.
    report.anchor = anchor;
    report.rate = rate;
    report.metrics = metrics;
    report.method = method;
    report.threads = options.jobs;
    // Written last: if it fails, the tables, CSV, JSON and plots are already out.
    const ReportFailure failure = writeReport(report, options.report);
    if (failure.error != ReportError::none) throw ToolError("--report: " + reportFailureText(failure));
  }
  return status;
}

}  // namespace brenvik
