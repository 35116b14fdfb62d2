// The experiments: named transforms and matrix files, the measures of one
// coding (code bytes, zstd bytes, entropy, PSNR, time), the JPEG anchor and
// the Bjøntegaard deltas. The rate-distortion run over many pictures is
// Python (rd in __init__.py) over these.
#include "bindings.h"
#include "coding_settings.h"
#include "support.h"

#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/experiment/jpeg_anchor.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>

#include <pybind11/stl.h>

#include <cmath>

namespace brenvik::python {

namespace {

// Returns a copy, so changing the array from Python does not reach the pair it was made from.
py::array_t<float> matrixArray(const BlockMatrix& m) {
  py::array_t<float> a({8, 8});
  std::copy(m.begin(), m.end(), a.mutable_data());
  return a;
}

// Looks a name up for transform_matrix and transform_pair, so both refuse an unknown name with the
// same ValueError, which lists the known ones.
TransformPair namedPair(const std::string& name) {
  TransformPair pair;
  if (!namedTransform(name, pair)) {
    std::string known;
    // The separator is added only once the list has an entry, giving "rdct, walsh" without a
    // leading comma.
    for (const std::string& n : transformNames()) known += (known.empty() ? "" : ", ") + n;
    throw py::value_error("name: unknown transform \"" + name + "\" (known: " + known + ")");
  }
  return pair;
}

// Reads a curve from any Python iterable of pairs, a generator or an array with two columns
// included. The points keep their given order, and their number is not checked here.
std::vector<RatePoint> curveOf(py::object curve, const char* name) {
  std::vector<RatePoint> points;
  for (py::handle point : py::reinterpret_borrow<py::iterable>(curve)) {
    // The sequence test comes first, because asking a plain number for its length would raise an
    // error that does not name the argument.
    if (!py::isinstance<py::sequence>(point) || py::len(point) != 2)
      throw py::type_error(std::string(name) + ": expected a sequence of (rate, psnr) pairs");
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(point);
    // The order within a pair is fixed, rate before PSNR. Integers are converted to double.
    points.push_back({pair[0].cast<double>(), pair[1].cast<double>()});
  }
  return points;
}

// Computes both deltas at once; bd_rate and bd_psnr each return one of them. The argument order
// matters: exchanging anchor and test turns a saving into a cost.
BjontegaardDelta delta(py::object anchor, py::object test) {
  const std::vector<RatePoint> a = curveOf(anchor, "anchor");
  const std::vector<RatePoint> t = curveOf(test, "test");
  return bjontegaardDelta(a, t);
}

// Rates per pixel need pixels.
void checkHasPixels(const PictureView& view) {
  // The measures are divided by the number of pixels, so an empty picture would give 0 / 0.
  if (view.width == 0 || view.height == 0)
    throw py::value_error("picture: no pixels to measure, shape " + shapeText(view.array));
}

}  // namespace

// Registers the experiment functions on the module. The measuring ones share one pattern: check
// the arguments, copy the pixels with the GIL held, measure without it, then build the dict with
// it held again.
void bindExperiments(py::module_& m) {
  m.def(
      "transform_names", [] { return transformNames(); },
      "The names of the named transforms: rdct, walsh, haar, chebyshev, cospacket, binomial, identity.");
  m.def(
      "transform_matrix", [](const std::string& name) { return matrixArray(namedPair(name).forward); }, py::arg("name"),
      R"doc(The forward matrix of a named transform, float32 (8, 8): row i is the i-th basis vector.

rdct (the engine's), walsh (buildWalshMatrix), haar (Haar functions at the
midpoints of the eighths of [0, 1), orthonormalised), chebyshev (T_0..T_7 at
the Chebyshev nodes, orthonormalised: the orthonormal DCT-II), cospacket
(dyadic cosine packets, orthonormalised), binomial (the binomial matrix over
sqrt(128)), identity. ValueError for another name.)doc");
  m.def(
      "transform_pair",
      [](const std::string& name) {
        // Both matrices come from one lookup, so they belong together.
        const TransformPair pair = namedPair(name);
        return py::make_tuple(matrixArray(pair.forward), matrixArray(pair.inverse));
      },
      py::arg("name"),
      "(forward, inverse) of a named transform, float32 (8, 8) each (see transform_matrix); encode and decode take "
      "the pair as their transform.");
  m.def(
      "read_transform_file",
      [](py::object source) {
        // os.fspath takes a string or a path object and raises TypeError for anything else, such
        // as an open file.
        const std::string path = py::str(py::module_::import("os").attr("fspath")(source)).cast<std::string>();
        TransformPair pair;
        // An empty reason means success, and only then is pair used. The lambda touches C++
        // objects alone, so it can run without the GIL.
        const std::string reason = withoutGil([&] { return readTransformFile(path, pair); });
        if (!reason.empty()) throw py::value_error(path + ": " + reason);
        return py::make_tuple(matrixArray(pair.forward), matrixArray(pair.inverse));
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
        checkHasPixels(view);
        const CodingSettings settings = codingSettings(transform, step, filter);
        // The level is a plain int here, because the zstd size is always measured and None has no
        // meaning. That is why zstdLevelOf is not used.
        if (zstdLevel < zstdMinimumLevel() || zstdLevel > zstdMaximumLevel())
          throw py::value_error("zstd_level: outside " + std::to_string(zstdMinimumLevel()) + ".." +
                                std::to_string(zstdMaximumLevel()));
        // The arguments have all been checked by now, so a bad one fails before the pixels are
        // copied.
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const PictureMeasures r =
            withoutGil([&] { return measurePicture(settings, pixels.data(), view.width, view.height, 24, zstdLevel); });
        // Kept as a double so that the divisions below are not integer ones. For 100 x 50 pixels n
        // is 5000, and 2500 code bytes give 8 * 2500 / 5000 = 4 bits per pixel.
        const double n = static_cast<double>(r.pixels);
        py::dict row;
        row["width"] = view.width;
        row["height"] = view.height;
        row["code_bytes"] = r.codeBytes;
        row["code_bpp"] = 8.0 * r.codeBytes / n;
        row["zstd_bytes"] = r.zstdBytes;
        row["zstd_bpp"] = 8.0 * r.zstdBytes / n;
        // Already counted in bits, so the factor 8 of the byte counts is absent.
        row["entropy_bpp"] = r.entropyBits / n;
        row["psnr_y"] = r.psnr[0];
        row["psnr_cb"] = r.psnr[1];
        row["psnr_cr"] = r.psnr[2];
        // Luma counts six times as much as each chroma plane: 40 dB for Y and 44 dB for both Cb
        // and Cr give (240 + 88) / 8 = 41 dB.
        row["psnr_ycbcr"] = combinedPsnr(r.psnr);
        // Millions of pixels per second: 2,000,000 pixels in 0.5 s give 4.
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
        // Tested before the quality, so a build without the library says so whatever quality was
        // asked for.
        if (!jpegAnchorAvailable()) throw py::value_error("quality: this build has no JPEG anchor (libturbojpeg)");
        if (quality < 1 || quality > 100) throw py::value_error("quality: outside 1..100");
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        const JpegMeasures r =
            withoutGil([&] { return measureJpeg(pixels.data(), view.width, view.height, 24, quality); });
        const double n = static_cast<double>(r.pixels);
        py::dict row;
        row["width"] = view.width;
        row["height"] = view.height;
        row["code_bytes"] = r.bytes;
        // The byte count includes the JPEG headers, which weigh more in the rate of a small
        // picture.
        row["code_bpp"] = 8.0 * r.bytes / n;
        row["psnr_y"] = r.psnr[0];
        row["psnr_cb"] = r.psnr[1];
        row["psnr_cr"] = r.psnr[2];
        // Weighted by the same function as in measure, so the rows of both can be compared. There
        // are no zstd or entropy keys here.
        row["psnr_ycbcr"] = combinedPsnr(r.psnr);
        row["encode_mpixel_s"] = n / r.encodeSeconds / 1e6;
        row["decode_mpixel_s"] = n / r.decodeSeconds / 1e6;
        return row;
      },
      py::arg("picture"), py::arg("quality"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The JPEG anchor: libjpeg-turbo at quality 1..100, 4:4:4, measured as measure measures.

Keys: width, height, code_bytes and code_bpp (the whole JPEG file), psnr_y,
psnr_cb, psnr_cr, psnr_ycbcr, encode_mpixel_s, decode_mpixel_s.)doc");
  m.def(
      "jpeg_available", [] { return jpegAnchorAvailable(); },
      "True when the build has the JPEG anchor (libturbojpeg) for measure_jpeg and rd(jpeg=...).");

  m.def(
      "bd_rate",
      [](py::object anchor, py::object test) {
        const BjontegaardDelta d = delta(anchor, test);
        // The engine marks an undefined delta with NaN and gives the reason in missing. Raising
        // here keeps the NaN from slipping into averages later on. As an example of the sign, a
        // test curve that needs 0.9 bits per pixel wherever the anchor needs 1.0 gives about -10.
        if (std::isnan(d.rate)) throw py::value_error("no BD-rate: " + d.missing);
        return d.rate;
      },
      py::arg("anchor"), py::arg("test"),
      R"doc(Bjøntegaard delta rate of the test curve against the anchor, in percent.

Each curve is a sequence of (rate, psnr) points (bits per pixel > 0, dB), in
any order, at least four. log10(rate) is fitted as a cubic in PSNR for each
curve and the difference averaged over the overlap of the PSNR ranges: the
percent more rate (negative: less) the test curve needs for the same PSNR.
ValueError saying why when it is not defined ("fewer than four points", the
ranges do not overlap, ...).)doc");
  m.def(
      "bd_psnr",
      [](py::object anchor, py::object test) {
        const BjontegaardDelta d = delta(anchor, test);
        // Tests its own field and not the rate, since the two deltas are averaged over different
        // ranges and one may exist without the other.
        if (std::isnan(d.psnr)) throw py::value_error("no BD-PSNR: " + d.missing);
        return d.psnr;
      },
      py::arg("anchor"), py::arg("test"),
      R"doc(Bjøntegaard delta PSNR of the test curve against the anchor, in dB (positive: the test is better).

PSNR fitted as a cubic in log10(rate), averaged over the overlap of the
log-rate ranges. Curves and errors as for bd_rate.)doc");
}

}  // namespace brenvik::python
