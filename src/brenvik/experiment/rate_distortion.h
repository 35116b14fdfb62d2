// The rate-distortion sweep: pictures x curves x points, each coded,
// decoded and measured on the coding threads, the rows in a fixed order
// whatever the number of threads; then the points of each curve pooled over
// the pictures, and the values a plot or a Bjøntegaard table reads off them.
//
// A curve is one of brenvik's transforms with its edge filter, swept over
// quantizer steps, or an anchor codec swept over its own setting (quality,
// quantizer, distance; see anchors.h). A row is one picture coded at one
// point of one curve, with every measure: code bytes, the zstd stage, the
// zero-order entropy, the container's bytes, the PSNR of Y, Cb and Cr with
// their squared errors, SSIM and MS-SSIM of Y, and the times.
//
// Pooling is defined here once (every program that sums rows calls
// poolRows): the rate is total bits over total pixels, the PSNR of a
// component comes from the summed squared errors (each file's mean squared
// error recovered from its PSNR, times its pixels), SSIM and MS-SSIM are the
// pixel-weighted means of the files' values.
//
// A caller that keeps results elsewhere (a database, an earlier run) gives
// `lookup`, asked on the calling thread for every point before it is coded,
// or `points`, the list of points to compute; `onRow` receives every row in
// order as soon as it and all rows before it are done.
#pragma once

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/anchors.h>
#include <brenvik/experiment/bjontegaard.h>
#include <brenvik/extended.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenvik {

// A picture as a BMP pixel array: 24 or 32 bits, rows of the depth's row
// stride, in the array's order (the order the engine codes them in).
struct SweepImage {
  int width = 0;
  int height = 0;
  int bitCount = 24;
  std::vector<std::uint8_t> pixels;
};

// A picture of the sweep: given, or loaded by `load` on the thread that
// first needs it (once; an exception's what() becomes the error of each of
// its rows).
struct SweepPicture {
  std::string name;
  std::shared_ptr<const SweepImage> image;
  std::function<SweepImage()> load;
};

enum class CurveCodec { brenvik, anchor };

struct SweepCurve {
  std::string name;  // "rdct", "rdct/none", "jpeg-opt", ...
  CurveCodec codec = CurveCodec::brenvik;
  CodingSettings settings;  // brenvik: matrices and filter; the step is the point's
  AnchorCodec anchor = AnchorCodec::jpeg;
  std::vector<double> points;  // brenvik: quantizer steps; anchor: its settings
};

struct SweepPoint {
  std::size_t picture = 0;
  std::size_t curve = 0;
  std::size_t point = 0;
};

// What a row measures besides the code bytes, the PSNR and the times.
struct SweepMeasures {
  bool zstd = true;  // the stream after the zstd stage
  bool ac = true;    // the coefficient stage (coefficient_stage.h)
  int zstdLevel = 19;
  bool entropy = true;     // codeStreamEntropyBits
  bool similarity = true;  // SSIM and MS-SSIM of Y
  // The bytes of the whole file brenvik-tool would write for the stream
  // (its container around it): given by the caller, which owns the
  // container; without it fileBytes is the stream's.
  std::function<std::uint64_t(const CodingSettings& settings, std::uint64_t streamBytes, int width, int height)>
      fileBytes;
  // Where the decoded picture is kept (on the thread that coded it).
  std::function<void(const SweepPoint& at, const SweepImage& decoded)> decoded;
};

struct SweepRow {
  SweepPoint at;
  std::string error;  // "" when measured; else why not (the other fields 0)
  bool lookedUp = false;
  int width = 0;
  int height = 0;
  std::uint64_t pixels = 0;
  // brenvik: the code stream, after zstd (0 when not measured), the
  // container file, and the coefficients' zero-order entropy in bits.
  // Anchors: all four are the anchor's whole file.
  std::uint64_t codeBytes = 0;
  std::uint64_t zstdBytes = 0;
  std::uint64_t acBytes = 0;  // after the coefficient stage (0 when not measured)
  std::uint64_t fileBytes = 0;
  double entropyBits = 0;
  std::array<Extended, 3> psnr{};  // Y, Cb, Cr as comparePicturePsnrAtDepth
  double ssim = 0;                 // NaN when not measured or the picture is too small
  double msSsim = 0;
  double encodeSeconds = 0;
  double decodeSeconds = 0;
};

struct SweepOptions {
  SweepMeasures measures;
  int threads = 0;                 // codings at once; 0: defaultCodingThreads()
  std::vector<SweepPoint> points;  // empty: every picture x curve x point, in that order
  // Asked before a point is coded; true: `row` is filled and the point is not coded.
  std::function<bool(const SweepPoint& at, SweepRow& row)> lookup;
  std::function<void(const SweepRow& row)> onRow;
};

// Every point measured; the rows in the order of `points` (or pictures,
// then curves, then points). A coding that fails gives its row an error;
// the others are measured.
std::vector<SweepRow> runSweep(const std::vector<SweepPicture>& pictures, const std::vector<SweepCurve>& curves,
                               const SweepOptions& options);

// ---- Pooling

struct PooledPoint {
  int files = 0;   // rows measured
  int failed = 0;  // rows with an error
  double pixels = 0;
  double codeBytes = 0, zstdBytes = 0, acBytes = 0, fileBytes = 0, entropyBits = 0;
  std::array<Extended, 3> squaredErrors{};  // summed over the pixels
  std::array<Extended, 3> psnr{};           // from the summed squared errors; +inf when they are 0
  double ssim = 0, msSsim = 0;              // pixel-weighted means (NaN when a file has none)
  double encodeSeconds = 0, decodeSeconds = 0;
};

// The sum of the measured rows among `rows` (the others counted as failed).
PooledPoint poolRows(const std::vector<const SweepRow*>& rows);

// One pooled point per point of each curve, over the pictures: result[c][k].
std::vector<std::vector<PooledPoint>> poolCurves(const std::vector<SweepRow>& rows,
                                                 const std::vector<SweepCurve>& curves);

// ---- What a curve is read in

// ac: the coefficient stage. entropy: the static zero-order entropy of the
// integers per plane and block position (codeStreamEntropyBits), a reference
// and no bound: a coder with contexts (ac) or one that sees repeats (zstd
// on some transforms) goes below it.
enum class RateMeasure { code, zstd, entropy, file, ac };
enum class QualityMetric { psnrY, psnrYuv, ssim, msSsim };

// "code", "zstd", "entropy", "file", "ac"; "psnr-y", "psnr-yuv", "ssim", "ms-ssim".
const char* rateMeasureName(RateMeasure rate);
const char* qualityMetricName(QualityMetric metric);
bool rateMeasureNamed(const std::string& name, RateMeasure& rate);
bool qualityMetricNamed(const std::string& name, QualityMetric& metric);

// Bits per pixel (an anchor's are always its file's).
double rateOf(const PooledPoint& p, RateMeasure rate, CurveCodec codec);
double rateOf(const SweepRow& r, RateMeasure rate, CurveCodec codec);
// In dB: the PSNR, (6 Y + Cb + Cr) / 8 of the PSNRs, or -10 log10(1 - value)
// for SSIM and MS-SSIM.
double metricOf(const PooledPoint& p, QualityMetric metric);
double metricOf(const SweepRow& r, QualityMetric metric);

// A pooled curve's points where every picture was measured, as (rate,
// metric) for a Bjøntegaard delta or a plot; and one picture's own curve
// (its measured rows of that curve, in row order).
std::vector<RatePoint> curvePoints(const std::vector<PooledPoint>& points, const SweepCurve& curve, RateMeasure rate,
                                   QualityMetric metric);
std::vector<RatePoint> pictureCurvePoints(const std::vector<SweepRow>& rows, std::size_t picture, std::size_t curve,
                                          CurveCodec codec, RateMeasure rate, QualityMetric metric);

// The PSNR from a sum of squared errors over `pixels` samples (peak 255);
// +inf for a sum of 0.
Extended psnrFromSquaredErrors(Extended squaredErrors, Extended pixels);
// The squared errors summed over `pixels` samples that give `psnr`; 0 for +inf.
Extended squaredErrorsFromPsnr(Extended psnr, Extended pixels);

}  // namespace brenvik
