// The experiments: named transforms and matrix files, the measures of one
// coding (code bytes, zstd bytes, entropy, PSNR, SSIM, time), the anchors,
// the rate-distortion sweep and its pooling (rd and curve in __init__.py are
// thin layers over _sweep and _pool) and the Bjøntegaard deltas.
#include "bindings.h"
#include "coding_settings.h"
#include "support.h"

#include <brenvik/experiment/anchors.h>
#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/jpeg_anchor.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/rate_distortion.h>
#include <brenvik/experiment/results_db.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>

#include <pybind11/stl.h>

#include <cmath>

namespace brenvik::python {

namespace {

// Turns Python names, pictures and curves into checked engine structures, runs the coding,
// measuring and sweeping without the GIL, and returns the results as dicts and tuples. rowDict and
// rowOf are two halves of one format: _sweep emits rows through the first, and _pool and
// _store_rows read them back through the second, so a key changed in one must change in the other.
// The name lookups raise an error that names the Python argument, and both the sweep and the
// storing build their curves with sweepCurvesOf. Undefined measures travel as NaN inside the
// engine and as None in Python.
TransformPair namedPair(const std::string& name) {
  TransformPair pair;
  if (!namedTransform(name, pair)) {
    std::string known;
    for (const std::string& n : transformNames()) known += (known.empty() ? "" : ", ") + n;
    throw ArgumentFailure("name: unknown transform \"" + name + "\" (known: " + known + ")");
  }
  return pair;
}

// ValueError "argument: unknown anchor "name"" for a name anchorNamed does not know.
AnchorCodec namedAnchor(const std::string& name, const char* argument) {
  // The codec is set by anchorNamed and is returned only when that call succeeds. The argument
  // text differs by caller: "anchors" for a sweep, "name" for the functions that query one anchor.
  AnchorCodec codec;
  if (!anchorNamed(name, codec)) throw ArgumentFailure(std::string(argument) + ": unknown anchor \"" + name + "\"");
  return codec;
}

// Takes any iterable of pairs, in the order given; nothing is sorted here. The borrow as an
// iterable checks nothing by itself, so an object that cannot be iterated raises Python's own
// error when the loop starts.
std::vector<RatePoint> curveOf(py::object curve, const char* name) {
  std::vector<RatePoint> points;
  for (py::handle point : py::reinterpret_borrow<py::iterable>(curve)) {
    // The type test has to precede the length test, because asking for the length of a plain
    // number would raise a less helpful error than the one below.
    if (!py::isinstance<py::sequence>(point) || py::len(point) != 2)
      throw ArgumentTypeFailure(std::string(name) + ": expected a sequence of (rate, psnr) pairs");
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(point);
    points.push_back({pair[0].cast<double>(), pair[1].cast<double>()});
  }
  return points;
}

// The method name is resolved first, so a wrong one is reported before either curve is read. The
// anchor goes first into bjontegaard; swapping the curves changes the sign and size of the result.
BdResult delta(py::object anchor, py::object test, const std::string& method) {
  const BdMethod m = bdMethodOf(method, "method");
  const std::vector<RatePoint> a = curveOf(anchor, "anchor");
  const std::vector<RatePoint> t = curveOf(test, "test");
  return bjontegaard(a, t, m);
}

// Maps infinities to None as well as NaN. The psnr keys of a row do not pass through here, so an
// infinite PSNR stays a Python float inf.
py::object numberOrNone(double v) { return std::isfinite(v) ? py::object(py::float_(v)) : py::object(py::none()); }

// A row of the sweep as a dict: the keys of measure, and the curve's.
py::dict rowDict(const SweepRow& r, const SweepCurve& curve) {
  py::dict row;
  const double n = static_cast<double>(r.pixels);
  const bool isAnchor = curve.codec == CurveCodec::anchor;
  row["width"] = r.width;
  row["height"] = r.height;
  row["codec"] = isAnchor ? anchorName(curve.anchor) : "brenvik";
  row["error"] = r.error.empty() ? py::object(py::none()) : py::object(py::str(r.error));
  // A failed row ends here with only its size, codec and error. Readers must look at "error"
  // before any other measure, as rowOf does.
  if (!r.error.empty()) return row;
  row["code_bytes"] = r.codeBytes;
  // Bits per pixel: 49152 bytes for a 512 x 512 picture are 393216 bits over 262144 pixels, which
  // is 1.5.
  row["code_bpp"] = 8.0 * static_cast<double>(r.codeBytes) / n;
  row["zstd_bytes"] = r.zstdBytes;
  row["zstd_bpp"] = 8.0 * static_cast<double>(r.zstdBytes) / n;
  row["ac_bytes"] = r.acBytes;
  row["ac_bpp"] = 8.0 * static_cast<double>(r.acBytes) / n;
  row["file_bytes"] = r.fileBytes;
  row["file_bpp"] = 8.0 * static_cast<double>(r.fileBytes) / n;
  row["entropy_bits"] = r.entropyBits;
  row["entropy_bpp"] = r.entropyBits / n;
  // The cast to double drops the extra bits of the extended values; exactPsnrText carries them
  // when a row has to be stored exactly.
  row["psnr_y"] = static_cast<double>(r.psnr[0]);
  row["psnr_cb"] = static_cast<double>(r.psnr[1]);
  row["psnr_cr"] = static_cast<double>(r.psnr[2]);
  row["psnr_ycbcr"] = metricOf(r, QualityMetric::psnrYuv);
  row["ssim_y"] = numberOrNone(r.ssim);
  row["ms_ssim_y"] = numberOrNone(r.msSsim);
  // Speed in millions of pixels per second: 262144 pixels in 0.01 s give 26.2144. rowOf inverts
  // this formula to recover the seconds.
  row["encode_mpixel_s"] = n / r.encodeSeconds / 1e6;
  row["decode_mpixel_s"] = n / r.decodeSeconds / 1e6;
  return row;
}

// A row's PSNRs in extended precision as hexadecimal floating-point text,
// for a row that travels (from a worker of a cluster) to be stored exactly.
py::tuple exactPsnrText(const SweepRow& r) {
  py::list texts;
  for (const Extended v : r.psnr) {
    char text[64];
    // Hexadecimal digits represent a binary float without rounding, and strtold in rowOf reads the
    // same value back. For instance 37.5 can be written as 0x1.2cp+5, that is 1.171875 * 32.
    std::snprintf(text, sizeof text, "%La", v);
    texts.append(py::str(text));
  }
  return py::tuple(texts);
}

// The dict of rowDict back as a row (what pooling reads; "_psnr", when
// there, gives the PSNRs exactly).
SweepRow rowOf(const py::dict& d) {
  SweepRow r;
  // A failed row keeps only its message; the size and the measures stay at their defaults, since
  // rowDict writes no measures for it.
  if (!d["error"].is_none()) {
    r.error = py::str(d["error"]).cast<std::string>();
    return r;
  }
  r.width = d["width"].cast<int>();
  r.height = d["height"].cast<int>();
  // The dict has no pixel count, so it is rebuilt from the size. Both factors are widened first
  // because a product such as 65536 x 65536 does not fit in 32 bits.
  r.pixels = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height);
  r.codeBytes = d["code_bytes"].cast<std::uint64_t>();
  r.zstdBytes = d["zstd_bytes"].cast<std::uint64_t>();
  // This key may be absent, in which case the size is taken as 0; the other byte counts are
  // required.
  r.acBytes = d.contains("ac_bytes") ? d["ac_bytes"].cast<std::uint64_t>() : 0;
  r.fileBytes = d["file_bytes"].cast<std::uint64_t>();
  r.entropyBits = d["entropy_bits"].cast<double>();
  r.psnr = {d["psnr_y"].cast<double>(), d["psnr_cb"].cast<double>(), d["psnr_cr"].cast<double>()};
  // Undoes numberOrNone for the two similarity measures. A value that was infinite also comes back
  // as NaN, since None does not tell the two apart.
  const auto orNan = [](py::handle v) { return v.is_none() ? std::nan("") : v.cast<double>(); };
  r.ssim = orNan(d["ssim_y"]);
  r.msSsim = orNan(d["ms_ssim_y"]);
  if (d.contains("_psnr")) {
    const py::tuple exact = d["_psnr"].cast<py::tuple>();
    // Replaces the double values set above with the exact ones. The tuple is expected to hold
    // three texts in the order Y, Cb, Cr, as exactPsnrText writes them.
    for (std::size_t c = 0; c < 3; ++c) r.psnr[c] = std::strtold(exact[c].cast<std::string>().c_str(), nullptr);
  }
  const double n = static_cast<double>(r.pixels);
  // The inverse of the speed in rowDict: 262144 pixels at 26.2144 Mpixel/s give back 0.01 s. A row
  // without the key leaves the time at its default.
  if (d.contains("encode_mpixel_s")) r.encodeSeconds = n / (d["encode_mpixel_s"].cast<double>() * 1e6);
  if (d.contains("decode_mpixel_s")) r.decodeSeconds = n / (d["decode_mpixel_s"].cast<double>() * 1e6);
  return r;
}

// The curves of _sweep: (name, codec, transform, filter, points, option)
// tuples, codec "brenvik" or an anchor's name.
std::vector<SweepCurve> sweepCurvesOf(py::list curves) {
  std::vector<SweepCurve> sweepCurves;
  for (py::handle item : curves) {
    // The borrow does not check that the item is a tuple, so the Python caller must supply the
    // documented layout.
    const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    SweepCurve curve;
    curve.name = t[0].cast<std::string>();
    const std::string codec = t[1].cast<std::string>();
    if (codec == "brenvik") {
      // The step of 1.0 only satisfies codingSettings; the steps to be swept are collected in
      // points.
      curve.settings = codingSettings(t[2], 1.0, t[3].cast<std::string>());
      for (py::handle step : py::reinterpret_borrow<py::iterable>(t[4])) {
        const double v = step.cast<double>();
        // The test is made on the rounded value: 1e-50 rounds to 0 and 1e39 overflows to infinity,
        // and both are refused. The value kept in points is the unrounded double, which is also
        // what is reported as the row's setting.
        const float rounded = static_cast<float>(v);
        // Written as !(rounded > 0) so that a NaN would fail this half of the test too.
        if (!std::isfinite(rounded) || !(rounded > 0))
          throw ArgumentFailure("steps: " + std::to_string(v) + " is not a finite positive quantizer step");
        curve.points.push_back(v);
      }
    } else {
      curve.codec = CurveCodec::anchor;
      curve.anchor = namedAnchor(codec, "anchors");
      // Checked while the curves are read, so a build without the anchor's library refuses the
      // whole call before any picture is coded.
      if (!anchorAvailable(curve.anchor))
        throw ArgumentFailure("anchors: " + codec + ": " + anchorUnavailableReason(curve.anchor));
      for (py::handle setting : py::reinterpret_borrow<py::iterable>(t[4])) {
        const double v = setting.cast<double>();
        // An empty string means the setting is accepted. Otherwise it holds the reason, and t[5]
        // supplies the name of the Python option that the setting came from.
        const std::string bad = checkAnchorSetting(curve.anchor, v);
        if (!bad.empty()) throw ArgumentFailure(t[5].cast<std::string>() + ": " + bad);
        curve.points.push_back(v);
      }
    }
    sweepCurves.push_back(curve);
  }
  return sweepCurves;
}

// The results database at `path`, or brenvik.Error naming it and the reason.
void openDatabaseOrRaise(const std::string& path, ResultsDatabase& db) {
  // Opens into the caller's object, so the caller's scope decides how long the database stays in
  // use.
  const ResultsDbStatus status = openResultsDatabase(path, db);
  if (!status.ok())
    throw Failure(path + ": " + resultsDbMessage(status.error) + (status.detail.empty() ? "" : ": " + status.detail));
}

py::dict bdDict(const BdResult& d) {
  py::dict out;
  // The two deltas are independent: one can be None while the other has a value, and each has its
  // own reason under rate_missing or db_missing.
  out["bd_rate"] = numberOrNone(d.rate);
  out["bd_db"] = numberOrNone(d.psnr);
  out["rate_missing"] = d.missing.empty() ? py::object(py::none()) : py::object(py::str(d.missing));
  out["db_missing"] = d.psnrMissing.empty() ? py::object(py::none()) : py::object(py::str(d.psnrMissing));
  out["overlap"] = py::make_tuple(numberOrNone(d.overlapLow), numberOrNone(d.overlapHigh));
  out["anchor_points_inside"] = d.anchorInside;
  out["test_points_inside"] = d.testInside;
  out["warnings"] = d.warnings;
  return out;
}

// Rates per pixel need pixels.
void checkHasPixels(const PictureView& view) {
  if (view.width == 0 || view.height == 0)
    throw ArgumentFailure("picture: no pixels to measure, shape " + shapeText(view.array));
}

}  // namespace

// Resolves a rate name or raises a ValueError that starts with the argument's name. The value is
// returned only after the lookup succeeded, so a failed one never escapes. qualityMetricOf and
// bdMethodOf follow the same pattern.
RateMeasure rateMeasureOf(const std::string& name, const char* argument) {
  RateMeasure rate;
  if (!rateMeasureNamed(name, rate))
    throw ArgumentFailure(std::string(argument) +
                          ": expected \"ac\", \"code\", \"zstd\", \"entropy\" or \"file\", got \"" + name + "\"");
  return rate;
}

QualityMetric qualityMetricOf(const std::string& name, const char* argument) {
  QualityMetric metric;
  if (!qualityMetricNamed(name, metric))
    throw ArgumentFailure(std::string(argument) +
                          ": expected \"psnr-y\", \"psnr-yuv\", \"ssim\" or \"ms-ssim\", got \"" + name + "\"");
  return metric;
}

BdMethod bdMethodOf(const std::string& name, const char* argument) {
  BdMethod method;
  if (!bdMethodNamed(name, method))
    throw ArgumentFailure(std::string(argument) + ": expected \"pchip\", \"akima\" or \"cubic\", got \"" + name + "\"");
  return method;
}

// Gives sweepCurvesOf, which is local to this file, external linkage so that other bindings can
// build curves with the same checks.
std::vector<SweepCurve> sweepCurveList(py::list curves) { return sweepCurvesOf(curves); }

// Does the same for rowOf, keeping one reader for the row format.
SweepRow sweepRowOf(const py::dict& row) { return rowOf(row); }

void bindExperiments(py::module_& m) {
  m.def(
      "transform_names", [] { return transformNames(); },
      "The names of the named transforms: rdct, walsh, haar, chebyshev, cospacket, binomial, identity.");
  m.def(
      "transform_matrix", [](const std::string& name) { return blockMatrixArray(namedPair(name).forward); },
      py::arg("name"),
      R"doc(The forward matrix of a named transform, float32 (8, 8): row i is the i-th basis vector.

rdct (the engine's), walsh (buildWalshMatrix), haar (Haar functions at the
midpoints of the eighths of [0, 1), orthonormalised), chebyshev (T_0..T_7 at
the Chebyshev nodes, orthonormalised: the orthonormal DCT-II), cospacket
(dyadic cosine packets, orthonormalised), binomial (the binomial matrix over
sqrt(128)), identity. ValueError for another name.)doc");
  m.def(
      "transform_pair",
      [](const std::string& name) {
        const TransformPair pair = namedPair(name);
        return py::make_tuple(blockMatrixArray(pair.forward), blockMatrixArray(pair.inverse));
      },
      py::arg("name"),
      "(forward, inverse) of a named transform, float32 (8, 8) each (see transform_matrix); encode and decode take "
      "the pair as their transform.");
  m.def(
      "read_transform_file",
      [](py::object source) {
        // os.fspath returns a str unchanged, asks a path-like object for its path and raises
        // TypeError for anything else.
        const std::string path = py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
        TransformPair pair;
        // The pair is filled through the reference capture and is read only after the error below
        // is found to be none.
        const TransformFileFailure failure = withoutGil([&] { return readTransformFile(path, pair); });
        if (failure.error != TransformFileError::none)
          throw ArgumentFailure(path + ": " + transformFileErrorMessage(failure));
        return py::make_tuple(blockMatrixArray(pair.forward), blockMatrixArray(pair.inverse));
      },
      py::arg("path"),
      R"doc((forward, inverse) from a matrix file: 64 numbers (the forward matrix row by row) or 128 (then its inverse).

Numbers separated by white space or commas, '#' starts a comment. Without a
given inverse it is computed by bordering (invertMatrix8Extended) and rounded
to float32. ValueError, with the path and the reason, for a number that is
not finite, another count, a matrix that cannot be inverted, or a pair whose
product is not the unit matrix within 1e-5.)doc");

  m.def(
      "measure",
      [](py::object picture, py::object transform, double step, const std::string& filter, int zstdLevel,
         bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        // Every rate below divides by the pixel count, so an empty picture is refused before any
        // work.
        checkHasPixels(view);
        const CodingSettings settings = codingSettings(transform, step, filter);
        if (zstdLevel < zstdMinimumLevel() || zstdLevel > zstdMaximumLevel())
          throw ArgumentFailure("zstd_level: outside " + std::to_string(zstdMinimumLevel()) + ".." +
                                std::to_string(zstdMaximumLevel()));
        // Copied into a vector while the GIL is held, so the measuring can run without touching
        // the Python array.
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const PictureMeasures r =
            withoutGil([&] { return measurePicture(settings, pixels.data(), view.width, view.height, 24, zstdLevel); });
        const double n = static_cast<double>(r.pixels);
        py::dict row;
        row["width"] = view.width;
        row["height"] = view.height;
        row["code_bytes"] = r.codeBytes;
        row["code_bpp"] = 8.0 * r.codeBytes / n;
        row["zstd_bytes"] = r.zstdBytes;
        row["zstd_bpp"] = 8.0 * r.zstdBytes / n;
        row["entropy_bpp"] = r.entropyBits / n;
        row["psnr_y"] = r.psnr[0];
        row["psnr_cb"] = r.psnr[1];
        row["psnr_cr"] = r.psnr[2];
        // Luma counts six times as much as each chroma plane: 40, 44 and 42 dB give (240 + 44 +
        // 42) / 8 = 40.75 dB.
        row["psnr_ycbcr"] = combinedPsnr(r.psnr);
        row["encode_mpixel_s"] = n / r.encodeSeconds / 1e6;
        row["decode_mpixel_s"] = n / r.decodeSeconds / 1e6;
        return row;
      },
      py::arg("picture"), py::arg("transform") = "rdct", py::arg("step") = 1.0, py::arg("filter") = "edges",
      py::arg("zstd_level") = 19, py::kw_only(), py::arg("bottom_up") = true,
      R"doc(Codes and decodes a picture and measures both: a dict.

transform, step, filter: as for encode and decode. zstd_level: the level of
the zstd stage whose size is measured. Keys: width, height, code_bytes and
code_bpp (the code stream), zstd_bytes and zstd_bpp (after zstd),
entropy_bpp (the zero-order entropy of the coefficients per plane and block
position), psnr_y, psnr_cb, psnr_cr (comparePicturePsnr, as float),
psnr_ycbcr ((6 Y + Cb + Cr) / 8), encode_mpixel_s, decode_mpixel_s. Runs
without the GIL.)doc");

  m.def(
      "measure_jpeg",
      [](py::object picture, int quality, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        checkHasPixels(view);
        // Tested before the range, so a build without libjpeg says so whatever quality is asked
        // for.
        if (!jpegAnchorAvailable()) throw ArgumentFailure("quality: this build has no JPEG anchor (libjpeg)");
        if (quality < 1 || quality > 100) throw ArgumentFailure("quality: outside 1..100");
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const JpegMeasures r =
            withoutGil([&] { return measureJpeg(pixels.data(), view.width, view.height, 24, quality); });
        const double n = static_cast<double>(r.pixels);
        py::dict row;
        row["width"] = view.width;
        row["height"] = view.height;
        row["code_bytes"] = r.bytes;
        // The size is that of the whole JPEG file with its headers, whereas measure reports the
        // bare code stream under the same key.
        row["code_bpp"] = 8.0 * r.bytes / n;
        row["psnr_y"] = r.psnr[0];
        row["psnr_cb"] = r.psnr[1];
        row["psnr_cr"] = r.psnr[2];
        row["psnr_ycbcr"] = combinedPsnr(r.psnr);
        row["encode_mpixel_s"] = n / r.encodeSeconds / 1e6;
        row["decode_mpixel_s"] = n / r.decodeSeconds / 1e6;
        return row;
      },
      py::arg("picture"), py::arg("quality"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The jpeg anchor: libjpeg, baseline, quality 1..100, 4:4:4, measured as measure measures.

Keys: width, height, code_bytes and code_bpp (the whole JPEG file), psnr_y,
psnr_cb, psnr_cr, psnr_ycbcr, encode_mpixel_s, decode_mpixel_s.)doc");
  m.def(
      "jpeg_available", [] { return jpegAnchorAvailable(); },
      "True when the build has the jpeg anchor (libjpeg) for measure_jpeg and rd(jpeg=...).");

  m.def(
      "_sweep",
      [](py::list pictures, py::list curves, int zstdLevel, int threads, py::object db, py::object hashes,
         bool storedOnly, bool exact) {
        if (zstdLevel < zstdMinimumLevel() || zstdLevel > zstdMaximumLevel())
          throw ArgumentFailure("zstd_level: outside " + std::to_string(zstdMinimumLevel()) + ".." +
                                std::to_string(zstdMaximumLevel()));
        std::vector<SweepPicture> sweepPictures;
        for (py::handle item : pictures) {
          // Each picture is a tuple of name, array and bottom-up flag, again borrowed without a
          // type check.
          const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
          const PictureView view = checkedPicture(t[1], "pictures");
          checkHasPixels(view);
          SweepPicture picture;
          picture.name = t[0].cast<std::string>();
          // The pixels sit behind a shared pointer, so copying the SweepPicture into the vector
          // shares them. They do not depend on the numpy array, which the sweep could not use
          // without the GIL.
          auto image = std::make_shared<SweepImage>();
          image->width = view.width;
          image->height = view.height;
          image->pixels = pixelArrayOf(view, t[2].cast<bool>());
          picture.image = image;
          sweepPictures.push_back(picture);
        }
        const std::vector<SweepCurve> sweepCurves = sweepCurvesOf(curves);
        SweepOptions options;
        options.threads = threads;
        options.measures.zstdLevel = zstdLevel;
        // With a results database: stored points are taken from it, new rows
        // stored in it; storedOnly codes nothing (a point not stored is a row
        // with an error).
        ResultsDatabase database;
        // Declared outside the if, like the database and the keys, so that they are still alive in
        // runSweep, where the callbacks installed in options do their work.
        ResultsDbCounts counts;
        std::vector<std::string> keys;
        if (!db.is_none()) {
          keys = hashes.cast<std::vector<std::string>>();
          // The hashes are matched to the pictures by position, so the two lists must have the
          // same length and order.
          if (keys.size() != sweepPictures.size()) throw ArgumentFailure("hashes: one a picture");
          openDatabaseOrRaise(db.cast<std::string>(), database);
          // Installs options.lookup, which the wrapper below captures; it therefore has to run
          // first.
          keepSweepInDatabase(database, keys, sweepPictures, sweepCurves, options, counts);
          // The wrapper holds a copy of the original lookup, so it does not call itself. It
          // returns true even for a point that was not found, which makes the sweep accept the
          // error row instead of coding the point. Without a database this flag has no effect.
          if (storedOnly)
            options.lookup = [found = options.lookup](const SweepPoint& at, SweepRow& row) {
              if (!found(at, row)) row.error = "not in the results database";
              return true;
            };
        }
        const std::vector<SweepRow> rows = withoutGil([&] { return runSweep(sweepPictures, sweepCurves, options); });
        // A database failure recorded in counts turns the whole call into an exception, so the
        // rows already computed are not returned.
        if (!counts.failure.ok())
          throw Failure(db.cast<std::string>() + ": " + resultsDbMessage(counts.failure.error) + ": " +
                        counts.failure.detail);
        py::list out;
        for (const SweepRow& r : rows) {
          // r.at holds indices into the pictures, the curves and the curve's points, so those
          // vectors must keep their order between the sweep and this loop.
          py::dict row = rowDict(r, sweepCurves[r.at.curve]);
          // Added on request and only to rows that succeeded, since a failed row has no PSNR.
          if (exact && r.error.empty()) row["_psnr"] = exactPsnrText(r);
          row["file"] = sweepPictures[r.at.picture].name;
          row["curve"] = sweepCurves[r.at.curve].name;
          // Together with "file" and "curve" this identifies the point; _store_rows uses the three
          // keys to find where a row belongs.
          row["setting"] = sweepCurves[r.at.curve].points[r.at.point];
          out.append(row);
        }
        return out;
      },
      py::arg("pictures"), py::arg("curves"), py::arg("zstd_level"), py::arg("threads"), py::arg("db") = py::none(),
      py::arg("hashes") = py::none(), py::arg("stored_only") = false, py::arg("exact") = false);
  m.def(
      "_store_rows",
      [](const std::string& db, py::list pictures, py::list curves, py::list rows, int zstdLevel) {
        // Rows of _sweep (from anywhere: a worker of a cluster), stored under
        // their pictures' (name, hash) and their curves.
        const std::vector<SweepCurve> sweepCurves = sweepCurvesOf(curves);
        std::vector<SweepPicture> sweepPictures;
        std::vector<std::string> keys;
        for (py::handle item : pictures) {
          const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
          // Only the name is needed to match rows, so the picture carries null pointers in place
          // of pixels; nothing is coded here.
          sweepPictures.push_back(SweepPicture{t[0].cast<std::string>(), nullptr, nullptr});
          keys.push_back(t[1].cast<std::string>());
        }
        SweepMeasures measures;
        // The level becomes part of each stored key through measures, so it must be the level the
        // rows were measured with; otherwise a later sweep would look under a different key.
        measures.zstdLevel = zstdLevel;
        ResultsDatabase database;
        openDatabaseOrRaise(db, database);
        int stored = 0;
        for (py::handle item : rows) {
          const py::dict d = py::reinterpret_borrow<py::dict>(item);
          // Failed rows are skipped and not counted, so the returned number can be smaller than
          // the number of rows.
          if (!d["error"].is_none()) continue;
          const std::string file = d["file"].cast<std::string>(), name = d["curve"].cast<std::string>();
          const double setting = d["setting"].cast<double>();
          // Both searches go by name and stop at the first match, so a name used twice resolves to
          // its first entry.
          std::size_t p = 0, c = 0;
          while (p < sweepPictures.size() && sweepPictures[p].name != file) ++p;
          while (c < sweepCurves.size() && sweepCurves[c].name != name) ++c;
          if (p == sweepPictures.size() || c == sweepCurves.size())
            throw ArgumentFailure("rows: a row of \"" + file + "\", \"" + name +
                                  "\" is not of these pictures and curves");
          // Uses the exact PSNRs when the row has "_psnr", and otherwise the double values.
          const SweepRow row = rowOf(d);
          // The key is formed from the picture's hash, the curve, the setting and the measures.
          // The file name is passed separately and takes no part in it.
          const ResultsDbStatus status =
              storeRow(database, storedPointKey(keys[p], sweepCurves[c], setting, measures), file, sweepCurves[c], row);
          if (!status.ok()) throw Failure(db + ": " + resultsDbMessage(status.error) + ": " + status.detail);
          ++stored;
        }
        return stored;
      },
      py::arg("db"), py::arg("pictures"), py::arg("curves"), py::arg("rows"), py::arg("zstd_level"));
  m.def(
      "_pool",
      [](py::list rows, const std::string& rateName, const std::string& metricName) {
        const RateMeasure rate = rateMeasureOf(rateName, "rate");
        const QualityMetric metric = qualityMetricOf(metricName, "metric");
        std::vector<SweepRow> kept;
        bool anchor = false;
        for (py::handle item : rows) {
          const py::dict d = py::reinterpret_borrow<py::dict>(item);
          // Overwritten on each pass, so the last row decides. The rows are expected to belong to
          // one curve and so to one codec; an empty list counts as brenvik.
          anchor = d["codec"].cast<std::string>() != "brenvik";
          kept.push_back(rowOf(d));
        }
        // The pointers are taken in a second loop, after kept has reached its final size. Taking
        // them while it grows would leave them dangling whenever push_back reallocates.
        std::vector<const SweepRow*> members;
        for (const SweepRow& r : kept) members.push_back(&r);
        // Failed rows are passed on as well, and the pooled point's failed value is returned for
        // the caller to act on.
        const PooledPoint p = poolRows(members);
        return py::make_tuple(rateOf(p, rate, anchor ? CurveCodec::anchor : CurveCodec::brenvik), metricOf(p, metric),
                              p.failed);
      },
      py::arg("rows"), py::arg("rate"), py::arg("metric"));
  m.def(
      "anchor_names",
      [] {
        std::vector<std::string> names;
        for (AnchorCodec c : anchorCodecs()) names.push_back(anchorName(c));
        return names;
      },
      "The anchors rd can draw: jpeg, jpeg-opt, jpeg-prog, jpeg-flat, webp, avif, jxl.");
  m.def(
      "anchor_available", [](const std::string& name) { return anchorAvailable(namedAnchor(name, "name")); },
      py::arg("name"), "True when the build has the anchor's library.");
  m.def(
      "anchor_settings", [](const std::string& name) { return defaultAnchorSettings(namedAnchor(name, "name")); },
      py::arg("name"), "The anchor's default sweep (qualities, steps, quantizers or distances).");
  m.def(
      "ssim",
      [](const py::array& first, const py::array& second) {
        const auto planeOf = [](const py::array& a, const char* name) {
          // Converts to contiguous doubles, so that the flat copy below runs row by row. The
          // converted array ends with the lambda, which is why the samples are copied into the
          // plane.
          const py::array_t<double, py::array::c_style | py::array::forcecast> d(a);
          if (d.ndim() != 2) throw ArgumentFailure(std::string(name) + ": expected a 2-D array");
          LumaPlane p;
          p.height = static_cast<int>(d.shape(0));
          p.width = static_cast<int>(d.shape(1));
          p.samples.assign(d.data(), d.data() + d.size());
          return p;
        };
        const LumaPlane a = planeOf(first, "first"), b = planeOf(second, "second");
        // Both measures compare the planes sample by sample, so the sizes must agree in each
        // direction; 4 x 6 against 6 x 4 is refused although the counts are equal.
        if (a.width != b.width || a.height != b.height) throw ArgumentFailure("second: not the shape of first");
        return py::make_tuple(structuralSimilarity(a, b), multiScaleStructuralSimilarity(a, b));
      },
      py::arg("first"), py::arg("second"),
      R"doc((SSIM, MS-SSIM) of two 2-D planes of samples 0..255 (the Y planes rd measures).

SSIM: 11x11 Gaussian window, sigma 1.5, K1 0.01, K2 0.03, averaged where the
window lies inside the plane (scikit-image's structural_similarity with
gaussian_weights=True, sigma=1.5, use_sample_covariance=False,
data_range=255). MS-SSIM: five scales, weights 0.0448, 0.2856, 0.3001,
0.2363, 0.1333; NaN for planes under 176 x 176.)doc");
  // Reports an undefined delta as None with its reason, where bd_rate and bd_psnr raise instead.
  // This lets a table keep the half of the row that is defined.
  m.def(
      "bd",
      [](py::object anchor, py::object test, const std::string& method) { return bdDict(delta(anchor, test, method)); },
      py::arg("anchor"), py::arg("test"), py::arg("method") = "pchip",
      R"doc(The Bjontegaard table row of test against anchor, as rd prints it: a dict.

Keys: bd_rate (percent), bd_db, rate_missing and db_missing (why a delta is
None), overlap (the metric range both curves cover), anchor_points_inside,
test_points_inside, warnings (a non-monotonic curve, an overlap under 1 dB
or with fewer than 3 points of a curve, a fit missing its points by more
than 2% in rate). method: "pchip" (default), "akima" or "cubic".)doc");
  // If the test needs half the anchor's rate at every PSNR, the log10 difference is about -0.301
  // and the result is -50. With the curves swapped it is +100, so the order of the arguments
  // matters.
  m.def(
      "bd_rate",
      [](py::object anchor, py::object test, const std::string& method) {
        const BdResult d = delta(anchor, test, method);
        // NaN marks a delta that is not defined, and missing holds the reason that completes the
        // message.
        if (std::isnan(d.rate)) throw ArgumentFailure("no BD-rate: " + d.missing);
        return d.rate;
      },
      py::arg("anchor"), py::arg("test"), py::arg("method") = "pchip",
      R"doc(Bjøntegaard delta rate of the test curve against the anchor, in percent.

Each curve is a sequence of (rate, psnr) points (bits per pixel > 0, dB), in
any order. log10(rate) is fitted over the PSNR for each curve by method
("pchip", the default, or "akima": piecewise cubic interpolants, two points
or more; "cubic": the least-squares cubic, four or more) and the difference
averaged over the overlap of the PSNR ranges: the percent more rate
(negative: less) the test curve needs for the same PSNR. ValueError saying
why when it is not defined ("fewer than four points", the ranges do not
overlap, ...).)doc");
  m.def(
      "bd_psnr",
      [](py::object anchor, py::object test, const std::string& method) {
        const BdResult d = delta(anchor, test, method);
        // Tests its own value and reason, so bd_psnr can succeed for curves where bd_rate raises,
        // and the other way round.
        if (std::isnan(d.psnr)) throw ArgumentFailure("no BD-PSNR: " + d.psnrMissing);
        return d.psnr;
      },
      py::arg("anchor"), py::arg("test"), py::arg("method") = "pchip",
      R"doc(Bjøntegaard delta PSNR of the test curve against the anchor, in dB (positive: the test is better).

PSNR fitted over log10(rate), averaged over the overlap of the log-rate
ranges; not defined when a curve's rates span less than a factor of 1.2.
Curves, methods and errors as for bd_rate.)doc");
}

}  // namespace brenvik::python
