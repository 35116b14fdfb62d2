/*
 * Runs pictures through codecs at many settings and turns the results into rate and quality
 * curves. runSweep settles which points need coding, spreads those over the coding threads and
 * hands the rows on in order; measurePoint codes one point and turns a failure into that row's
 * error, so the others go on. The rows can then be pooled over pictures by poolCurves, or read for
 * one picture, and curvePoints or pictureCurvePoints gives the pairs of bits per pixel and
 * quality. The threads share the loaded pictures, each behind its own mutex, and write to separate
 * rows.
 */
#include <brenvik/experiment/rate_distortion.h>

#include <brenvik/coder/coding_threads.h>
#include <brenvik/coder/interruption.h>
#include <brenvik/coefficient_coding/coefficient_stage.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>
#include <brenvik/quality/picture_comparison.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

namespace brenvik {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A picture's image, loaded once by the first point that needs it.
struct LoadedPicture {
  // One mutex per picture: points of the same picture wait for its load, while those of other
  // pictures go on.
  std::mutex mutex;
  bool tried = false;
  std::shared_ptr<const SweepImage> image;
  std::string error;
};

// Returns the picture's image, or null with the reason in error. An image given directly is used
// without the lock. Otherwise the lock is held during the load, so threads that arrive meanwhile
// wait and then share the one result.
std::shared_ptr<const SweepImage> imageOf(const SweepPicture& picture, LoadedPicture& loaded, std::string& error) {
  if (picture.image) return picture.image;
  std::lock_guard<std::mutex> lock(loaded.mutex);
  if (!loaded.tried) {
    // Set before the load, so a load that throws is not repeated: every later point of the picture
    // gets the same stored error.
    loaded.tried = true;
    try {
      if (!picture.load) throw std::runtime_error("no picture given");
      loaded.image = std::make_shared<const SweepImage>(picture.load());
    } catch (const std::bad_alloc&) {
      loaded.error = "out of memory";
    } catch (const std::exception& e) {
      loaded.error = e.what();
    }
  }
  error = loaded.error;
  return loaded.image;
}

void measureDecoded(const SweepImage& image, const std::vector<std::uint8_t>& decoded, const SweepMeasures& measures,
                    SweepRow& row) {
  row.psnr = comparePicturePsnrAtDepth(image.pixels.data(), decoded.data(), image.width, image.height, image.bitCount);
  if (measures.similarity) {
    const SimilarityMeasures s =
        compareLuma(image.pixels.data(), decoded.data(), image.width, image.height, image.bitCount);
    row.ssim = s.ssim;
    row.msSsim = s.msSsim;
  } else {
    // NaN marks a value that was not measured, where 0 would read as a very poor result; it
    // carries through pooling too.
    row.ssim = row.msSsim = std::numeric_limits<double>::quiet_NaN();
  }
}

// Codes at one step of the curve: the settings are copied and just the step replaced, so the curve
// can be shared between threads. The decoded picture is left in decoded for the caller to measure.
void codeBrenvik(const SweepCurve& curve, double step, const SweepImage& image, const SweepMeasures& measures,
                 SweepRow& row, std::vector<std::uint8_t>& decoded) {
  CodingSettings settings = curve.settings;
  settings.step = static_cast<float>(step);
  auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> code =
      encodeToMemory(settings, image.pixels.data(), image.width, image.height, image.bitCount);
  row.encodeSeconds = secondsSince(start);
  row.codeBytes = code.size();
  decoded = image.pixels;  // fill bytes and fourth bytes as the original's
  start = std::chrono::steady_clock::now();
  const std::size_t used = decodeFromMemory(settings, code, decoded.data(), image.width, image.height, image.bitCount);
  row.decodeSeconds = secondsSince(start);
  // A byte count that differs from the code's size would mean that the rate and the quality in
  // this row do not describe the same stream.
  if (used != code.size()) reportFailure("decoder did not read the code stream back exactly");
  // Between its steps a point can be interrupted too (interruption.h):
  // zstd's compression and the measures run a while without a strip.
  checkInterruption();
  if (measures.zstd) row.zstdBytes = compressCodeStream(code, measures.zstdLevel).size();
  checkInterruption();
  if (measures.entropy) row.entropyBits = codeStreamEntropyBits(code, image.width, image.height);
  // On the calling coding thread alone: the sweep runs codings side by side.
  if (measures.ac) row.acBytes = encodeCoefficientStage(code, image.width, image.height, 1).size();
  checkInterruption();
  // The callback gets the size after zstd if that was measured, else the plain code size. Without
  // a callback the file size is the plain code size, even when zstd was measured.
  row.fileBytes = measures.fileBytes ? measures.fileBytes(settings, measures.zstd ? row.zstdBytes : row.codeBytes,
                                                          image.width, image.height)
                                     : row.codeBytes;
}

// Codes one point with the curve's outside codec, which returns file, decoded picture and times
// together.
void codeAnchor(const SweepCurve& curve, double setting, const SweepImage& image, SweepRow& row,
                std::vector<std::uint8_t>& decoded) {
  AnchorCoding coding =
      codeWithAnchor(curve.anchor, setting, image.pixels.data(), image.width, image.height, image.bitCount);
  // An anchor's file is already its final form, so every rate measure takes its length, the
  // entropy as 8 bits per byte: 1000 bytes count as 8000 bits.
  row.codeBytes = row.zstdBytes = row.acBytes = row.fileBytes = coding.file.size();
  row.entropyBits = 8.0 * static_cast<double>(coding.file.size());
  row.encodeSeconds = coding.encodeSeconds;
  row.decodeSeconds = coding.decodeSeconds;
  decoded = std::move(coding.decoded);
}

// One point coded and measured; every failure becomes the row's error.
SweepRow measurePoint(const SweepPicture& picture, LoadedPicture& loaded, const SweepCurve& curve, const SweepPoint& at,
                      const SweepMeasures& measures) {
  // Makes the coders' failures arrive as exceptions, which the handlers below need; both scoped
  // objects last for this one point.
  ScopedFailureMode mode(FailureMode::throwFailure);
  ScopedOwnCodeBuffer ownBuffer;
  SweepRow row;
  row.at = at;
  try {
    std::string error;
    const std::shared_ptr<const SweepImage> image = imageOf(picture, loaded, error);
    if (!image) {
      row.error = error;
      return row;
    }
    row.width = image->width;
    row.height = image->height;
    row.pixels = static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
    const double setting = curve.points.at(at.point);
    std::vector<std::uint8_t> decoded;
    if (curve.codec == CurveCodec::brenvik)
      codeBrenvik(curve, setting, *image, measures, row, decoded);
    else
      codeAnchor(curve, setting, *image, row, decoded);
    measureDecoded(*image, decoded, measures, row);
    checkInterruption();
    // Runs on the thread that coded the point, so calls for different points can overlap and come
    // in any order. It follows measureDecoded because the pixels are moved away here. An exception
    // from the callback makes the whole row a failed one.
    if (measures.decoded) {
      SweepImage kept{image->width, image->height, image->bitCount, std::move(decoded)};
      measures.decoded(at, kept);
    }
  } catch (const Failure& failure) {
    row.error = failure.what();
  } catch (const std::bad_alloc&) {
    row.error = "out of memory";
  } catch (const std::exception& e) {
    row.error = e.what();
  }
  // A failure can come after some measures were filled in. The row is rebuilt with the point, the
  // error and the picture's size alone, so no partial sizes or times are left in it.
  if (!row.error.empty()) {
    const SweepRow failed = row;
    row = SweepRow{};
    row.at = failed.at;
    row.error = failed.error;
    row.width = failed.width;
    row.height = failed.height;
    row.pixels = failed.pixels;
  }
  return row;
}

}  // namespace

// Returns one row per point, in the order of the points asked for, whatever order the codings
// finish in. Points that do not exist or that the lookup answers are filled in at once; the
// remaining ones are coded.
std::vector<SweepRow> runSweep(const std::vector<SweepPicture>& pictures, const std::vector<SweepCurve>& curves,
                               const SweepOptions& options) {
  std::vector<SweepPoint> points = options.points;
  // No points given means all of them, by picture, then curve, then point: 2 pictures and 3 curves
  // of 4 points give 24 rows.
  if (points.empty())
    for (std::size_t p = 0; p < pictures.size(); ++p)
      for (std::size_t c = 0; c < curves.size(); ++c)
        for (std::size_t k = 0; k < curves[c].points.size(); ++k) points.push_back({p, c, k});
  std::vector<SweepRow> rows(points.size());
  std::vector<char> known(points.size(), 0);
  std::vector<std::size_t> toCode;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const SweepPoint& at = points[i];
    if (at.picture >= pictures.size() || at.curve >= curves.size() || at.point >= curves[at.curve].points.size()) {
      rows[i].at = at;
      rows[i].error = "no such point";
      known[i] = 1;
      continue;
    }
    // A lookup that returns true has filled the row; the point and the lookedUp mark are set after
    // it, so they hold whatever it wrote. If it returns false, the coding later replaces the whole
    // row.
    if (options.lookup && options.lookup(at, rows[i])) {
      rows[i].at = at;
      rows[i].lookedUp = true;
      known[i] = 1;
      continue;
    }
    // The indices are in ascending order, which the handing on of rows below depends on.
    toCode.push_back(i);
  }
  // Sized once and not grown afterwards: the mutex inside makes the elements impossible to move.
  std::vector<LoadedPicture> loaded(pictures.size());
  const int threads = options.threads > 0 ? options.threads : defaultCodingThreads();
  std::size_t delivered = 0;  // rows handed to onRow
  // Hands on each row before upTo that has not gone out yet. With five points of which 1 and 3 are
  // coded, the first coding releases rows 0 and 1, the second rows 2 and 3, and the last call row
  // 4.
  const auto handOn = [&](std::size_t upTo) {
    for (; delivered < upTo; ++delivered)
      if (options.onRow) options.onRow(rows[delivered]);
  };
  // Each coding is one chunk of the coding threads, the calling thread
  // coding too (codings differ much in time, an anchor's from brenvik's: no
  // window holds the workers back); rows are handed on in order between the
  // calling thread's codings, each once it and the rows before it are done
  // (looked-up rows with the coded row after them).
  runChunks(
      static_cast<int>(toCode.size()), threads,
      [&](int chunk) {
        const std::size_t i = toCode[static_cast<std::size_t>(chunk)];
        const SweepPoint& at = points[i];
        // Each chunk writes its own element and the vector keeps its size, so the rows need no
        // lock.
        rows[i] = measurePoint(pictures[at.picture], loaded[at.picture], curves[at.curve], at, options.measures);
      },
      [&](int chunk) { handOn(toCode[static_cast<std::size_t>(chunk)] + 1); }, ChunkDelivery::betweenChunks);
  // Looked-up and nonexistent points after the last coded one have no coding to release them, so
  // they go out here.
  handOn(rows.size());
  return rows;
}

// ---- Pooling

Extended psnrFromSquaredErrors(Extended squaredErrors, Extended pixels) {
  // Written as a negation so that NaN gives infinity as well as zero. Squared errors of 65025 over
  // 1000 pixels give 10 log10(1000) = 30 dB.
  if (!(squaredErrors > 0)) return std::numeric_limits<Extended>::infinity();
  return 10 * std::log10(65025.0L * pixels / squaredErrors);
}

// The inverse of psnrFromSquaredErrors: 30 dB over 1000 pixels gives back 65025. Infinity, the
// PSNR of equal planes, becomes 0; NaN does too.
Extended squaredErrorsFromPsnr(Extended psnr, Extended pixels) {
  if (!std::isfinite(psnr)) return 0;
  return 65025.0L / std::pow(10.0L, psnr / 10) * pixels;
}

// Averages squared errors and not decibels, so the result is the PSNR of all the pictures taken as
// one. Two pictures of equal size at 30 and 40 dB have mean squared errors of 65.025 and 6.5025,
// which pool to about 32.6 dB and not 35.
PooledPoint poolRows(const std::vector<const SweepRow*>& rows) {
  PooledPoint p;
  double ssimSum = 0, msSsimSum = 0;
  for (const SweepRow* r : rows) {
    // A failed row is counted but adds nothing else, so the sums and the pixel count cover the
    // same pictures.
    if (!r->error.empty()) {
      ++p.failed;
      continue;
    }
    const double n = static_cast<double>(r->pixels);
    ++p.files;
    p.pixels += n;
    p.codeBytes += static_cast<double>(r->codeBytes);
    p.zstdBytes += static_cast<double>(r->zstdBytes);
    p.acBytes += static_cast<double>(r->acBytes);
    p.fileBytes += static_cast<double>(r->fileBytes);
    p.entropyBits += r->entropyBits;
    for (std::size_t k = 0; k < 3; ++k) p.squaredErrors[k] += squaredErrorsFromPsnr(r->psnr[k], n);
    // Weighted by pixels, so that large pictures count for more, as they do in the pooled PSNR.
    ssimSum += r->ssim * n;
    msSsimSum += r->msSsim * n;
    p.encodeSeconds += r->encodeSeconds;
    p.decodeSeconds += r->decodeSeconds;
  }
  for (std::size_t k = 0; k < 3; ++k) p.psnr[k] = psnrFromSquaredErrors(p.squaredErrors[k], p.pixels);
  // With no measured row this is 0 / 0, so NaN, while the PSNR above comes out infinite;
  // curvePoints leaves such points out by their file count.
  p.ssim = ssimSum / p.pixels;
  p.msSsim = msSsimSum / p.pixels;
  return p;
}

// Groups the rows by curve and point, across pictures, and pools each group. The result has an
// entry for each point of each curve, even one without rows, so its indices match those of the
// curves. The groups hold pointers into rows, needed just during this call.
std::vector<std::vector<PooledPoint>> poolCurves(const std::vector<SweepRow>& rows,
                                                 const std::vector<SweepCurve>& curves) {
  std::vector<std::vector<std::vector<const SweepRow*>>> members(curves.size());
  for (std::size_t c = 0; c < curves.size(); ++c) members[c].resize(curves[c].points.size());
  for (const SweepRow& r : rows)
    if (r.at.curve < curves.size() && r.at.point < curves[r.at.curve].points.size())
      members[r.at.curve][r.at.point].push_back(&r);
  std::vector<std::vector<PooledPoint>> pooled(curves.size());
  for (std::size_t c = 0; c < curves.size(); ++c)
    for (const auto& point : members[c]) pooled[c].push_back(poolRows(point));
  return pooled;
}

// ---- What a curve is read in

const char* rateMeasureName(RateMeasure rate) {
  switch (rate) {
    case RateMeasure::code: return "code";
    case RateMeasure::zstd: return "zstd";
    case RateMeasure::entropy: return "entropy";
    case RateMeasure::file: return "file";
    case RateMeasure::ac: return "ac";
  }
  return "";
}

const char* qualityMetricName(QualityMetric metric) {
  switch (metric) {
    case QualityMetric::psnrY: return "psnr-y";
    case QualityMetric::psnrYuv: return "psnr-yuv";
    case QualityMetric::ssim: return "ssim";
    case QualityMetric::msSsim: return "ms-ssim";
  }
  return "";
}

// Goes through the names of rateMeasureName, so a new measure must be added both there and to this
// list. An unknown name returns false and leaves rate as it was.
bool rateMeasureNamed(const std::string& name, RateMeasure& rate) {
  for (RateMeasure r : {RateMeasure::code, RateMeasure::zstd, RateMeasure::entropy, RateMeasure::file, RateMeasure::ac})
    if (name == rateMeasureName(r)) {
      rate = r;
      return true;
    }
  return false;
}

// Works as rateMeasureNamed does, with the same need to keep the list and the switch in step.
bool qualityMetricNamed(const std::string& name, QualityMetric& metric) {
  for (QualityMetric m : {QualityMetric::psnrY, QualityMetric::psnrYuv, QualityMetric::ssim, QualityMetric::msSsim})
    if (name == qualityMetricName(m)) {
      metric = m;
      return true;
    }
  return false;
}

namespace {

double bitsOf(RateMeasure rate, CurveCodec codec, double codeBytes, double zstdBytes, double acBytes, double fileBytes,
              double entropyBits) {
  // An anchor has one size, so its file is used whichever rate is asked for; its curve can then
  // stand beside a brenvik curve of any rate.
  if (codec == CurveCodec::anchor) return 8 * fileBytes;
  switch (rate) {
    case RateMeasure::code: return 8 * codeBytes;
    case RateMeasure::zstd: return 8 * zstdBytes;
    case RateMeasure::entropy: return entropyBits;
    case RateMeasure::file: return 8 * fileBytes;
    case RateMeasure::ac: return 8 * acBytes;
  }
  return 0;
}

// Spreads out values close to 1: 0.9 becomes 10 dB, 0.99 becomes 20 dB, and exactly 1 gives
// infinity. NaN stays NaN.
double similarityDecibels(double value) { return -10 * std::log10(1 - value); }

double metricFrom(const std::array<Extended, 3>& psnr, double ssim, double msSsim, QualityMetric metric) {
  switch (metric) {
    case QualityMetric::psnrY: return static_cast<double>(psnr[0]);
    // The weighting of combinedPsnr, worked out in Extended and rounded to double once at the end.
    case QualityMetric::psnrYuv: return static_cast<double>((6 * psnr[0] + psnr[1] + psnr[2]) / 8);
    case QualityMetric::ssim: return similarityDecibels(ssim);
    case QualityMetric::msSsim: return similarityDecibels(msSsim);
  }
  return 0;
}

}  // namespace

// Bits per pixel over the pool: total bits by total pixels, not a mean of the pictures' own rates.
double rateOf(const PooledPoint& p, RateMeasure rate, CurveCodec codec) {
  return bitsOf(rate, codec, p.codeBytes, p.zstdBytes, p.acBytes, p.fileBytes, p.entropyBits) / p.pixels;
}

// A row whose picture did not load has 0 pixels and no usable rate, so callers should check its
// error first, as pictureCurvePoints does.
double rateOf(const SweepRow& r, RateMeasure rate, CurveCodec codec) {
  return bitsOf(rate, codec, static_cast<double>(r.codeBytes), static_cast<double>(r.zstdBytes),
                static_cast<double>(r.acBytes), static_cast<double>(r.fileBytes), r.entropyBits) /
         static_cast<double>(r.pixels);
}

double metricOf(const PooledPoint& p, QualityMetric metric) { return metricFrom(p.psnr, p.ssim, p.msSsim, metric); }

double metricOf(const SweepRow& r, QualityMetric metric) { return metricFrom(r.psnr, r.ssim, r.msSsim, metric); }

// One failed picture drops the point: its pool would cover fewer pictures than its neighbours, and
// the curve would bend for that reason alone. The result can therefore be shorter than the curve,
// and its indices need not match.
std::vector<RatePoint> curvePoints(const std::vector<PooledPoint>& points, const SweepCurve& curve, RateMeasure rate,
                                   QualityMetric metric) {
  std::vector<RatePoint> out;
  for (const PooledPoint& p : points)
    if (p.files > 0 && p.failed == 0) out.push_back({rateOf(p, rate, curve.codec), metricOf(p, metric)});
  return out;
}

// One picture's curve without pooling. The points keep the order of the rows, which after a full
// sweep is the order of the curve's settings, and failed rows are left out.
std::vector<RatePoint> pictureCurvePoints(const std::vector<SweepRow>& rows, std::size_t picture, std::size_t curve,
                                          CurveCodec codec, RateMeasure rate, QualityMetric metric) {
  std::vector<RatePoint> out;
  for (const SweepRow& r : rows)
    if (r.at.picture == picture && r.at.curve == curve && r.error.empty())
      out.push_back({rateOf(r, rate, codec), metricOf(r, metric)});
  return out;
}

}  // namespace brenvik
