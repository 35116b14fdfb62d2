// The rate-distortion sweep: its rows are the coders' and the anchors'
// measures, in a fixed order whatever the threads; points looked up are not
// coded; a list of points computes only those; a picture that cannot be
// loaded fails its rows alone; pooling sums bits and squared errors.
#include "experiment/experiment_pictures.h"

#include <brenvik/coder/coding.h>
#include <brenvik/experiment/anchors.h>
#include <brenvik/experiment/measures.h>
#include <brenvik/experiment/rate_distortion.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/failure.h>
#include <brenvik/quality/picture_comparison.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace brenvik::testing {
namespace {

// The pixels are copied into a shared image, so the source may go away. The third member, the
// loader, stays empty because the image is already there.
SweepPicture pictureOf(const std::string& name, const PictureBytes& bytes) {
  auto image = std::make_shared<SweepImage>();
  image->width = bytes.width;
  image->height = bytes.height;
  image->pixels = bytes.pixels;
  return {name, image, {}};
}

// Each entry of steps is the quantity that goes into settings.step when its point is coded, so the
// step is left unset here. An unknown transform name is reported as a failure, but the curve is
// still returned.
SweepCurve transformCurve(const std::string& name, EdgeFilter filter, std::vector<double> steps) {
  TransformPair pair;
  EXPECT_TRUE(namedTransform(name, pair));
  SweepCurve curve;
  curve.name = name;
  curve.settings.forward = pair.forward;
  curve.settings.inverse = pair.inverse;
  curve.settings.filter = filter;
  curve.points = std::move(steps);
  return curve;
}

// Everything but the times.
void expectSameRow(const SweepRow& a, const SweepRow& b) {
  EXPECT_EQ(a.at.picture, b.at.picture);
  EXPECT_EQ(a.at.curve, b.at.curve);
  EXPECT_EQ(a.at.point, b.at.point);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.codeBytes, b.codeBytes);
  EXPECT_EQ(a.zstdBytes, b.zstdBytes);
  EXPECT_EQ(a.fileBytes, b.fileBytes);
  EXPECT_EQ(a.entropyBits, b.entropyBits);
  EXPECT_EQ(a.psnr, b.psnr);
  // NaN is unequal to itself, so two rows that both lack the value need the second half to count
  // as the same.
  EXPECT_TRUE(a.ssim == b.ssim || (std::isnan(a.ssim) && std::isnan(b.ssim)));
  EXPECT_TRUE(a.msSsim == b.msSsim || (std::isnan(a.msSsim) && std::isnan(b.msSsim)));
}

TEST(RateDistortionSweep, RowsAreTheCodersMeasuresInOrderOnAnyNumberOfThreads) {
  // The sizes fall on either side of the 176 x 176 limit for MS-SSIM, so one picture has that
  // value and the other does not.
  const PictureBytes large = variedPicture(200, 180, 4), small = variedPicture(37, 21, 5);
  const std::vector<SweepPicture> pictures = {pictureOf("large", large), pictureOf("small", small)};
  std::vector<SweepCurve> curves = {transformCurve("rdct", EdgeFilter::none, {1, 6, 20}),
                                    transformCurve("haar", EdgeFilter::blockEdges, {2, 9})};
  SweepOptions options;
  options.threads = 1;
  std::vector<std::size_t> seen;
  // Picture, curve and point become decimal digits: the small picture (1), haar (1) and step 9 (1)
  // give 111. The vector has no lock, so the test relies on rows being handed over one at a time,
  // even with eight threads.
  options.onRow = [&](const SweepRow& r) { seen.push_back(r.at.picture * 100 + r.at.curve * 10 + r.at.point); };
  const std::vector<SweepRow> one = runSweep(pictures, curves, options);
  options.threads = 8;
  // The callback holds seen by reference and fills the same vector in both runs, so the first
  // order is copied out before the vector is cleared.
  const std::vector<std::size_t> seenOnOne = seen;
  seen.clear();
  const std::vector<SweepRow> eight = runSweep(pictures, curves, options);
  ASSERT_EQ(one.size(), 2u * 5u);
  ASSERT_EQ(eight.size(), one.size());
  EXPECT_EQ(seen, seenOnOne);
  // The point runs fastest, then the curve, then the picture: the rdct curve ends at 2 and haar
  // starts at 10.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 10, 11, 100, 101, 102, 110, 111}));
  for (std::size_t i = 0; i < one.size(); ++i) expectSameRow(one[i], eight[i]);
  // Row "small, haar, step 9" is measurePicture's coding, and its SSIM that
  // of the decoded picture's Y.
  const SweepRow& last = one.back();
  // The expected figures come from coding the same picture directly with step 9. Level 19 is
  // passed to match the sweep's default, without which zstdBytes would differ.
  CodingSettings settings = curves[1].settings;
  settings.step = 9;
  const PictureMeasures m = measurePicture(settings, small.pixels.data(), 37, 21, 24, 19);
  EXPECT_EQ(last.error, "");
  EXPECT_EQ(last.codeBytes, m.codeBytes);
  EXPECT_EQ(last.zstdBytes, m.zstdBytes);
  EXPECT_EQ(last.fileBytes, m.codeBytes);  // no container given: the stream
  EXPECT_EQ(last.entropyBits, m.entropyBits);
  // The row keeps its PSNR as Extended and measurePicture as double, so the row's value is
  // narrowed before the exact comparison.
  EXPECT_EQ(static_cast<double>(last.psnr[0]), m.psnr[0]);
  const std::vector<std::uint8_t> code = encodeToMemory(settings, small.pixels.data(), 37, 21, 24);
  // Starting from a copy of the source gives the buffer its size, row padding included; the
  // decoder then writes into it.
  std::vector<std::uint8_t> decoded = small.pixels;
  decodeFromMemory(settings, code, decoded.data(), 37, 21, 24);
  EXPECT_EQ(last.ssim, compareLuma(small.pixels.data(), decoded.data(), 37, 21, 24).ssim);
  EXPECT_TRUE(std::isnan(last.msSsim));  // under 176 x 176
  EXPECT_FALSE(std::isnan(one.front().msSsim));
}

TEST(RateDistortionSweep, LookedUpPointsAreNotCodedAndAListComputesOnlyItsPoints) {
  const PictureBytes a = variedPicture(40, 32, 6);
  const std::vector<SweepPicture> pictures = {pictureOf("a", a)};
  const std::vector<SweepCurve> curves = {transformCurve("rdct", EdgeFilter::none, {1, 4, 16})};
  SweepOptions options;
  // Atomic because the hook may run on the sweep's worker threads.
  std::atomic<int> decodedCount{0};
  options.measures.decoded = [&](const SweepPoint&, const SweepImage&) { ++decodedCount; };
  // Returning true means the row is already filled in and the point needs no coding; false sends
  // the point on to the coder. Only the middle point, step 4, is answered here.
  options.lookup = [](const SweepPoint& at, SweepRow& row) {
    if (at.point != 1) return false;
    row.codeBytes = 12345;
    return true;
  };
  std::vector<std::size_t> order;
  options.onRow = [&](const SweepRow& r) { order.push_back(r.at.point); };
  const std::vector<SweepRow> rows = runSweep(pictures, curves, options);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(rows[1].lookedUp);
  EXPECT_EQ(rows[1].codeBytes, 12345u);
  EXPECT_FALSE(rows[0].lookedUp);
  // Three points less the one looked up: the hook ran for steps 1 and 16 alone.
  EXPECT_EQ(decodedCount.load(), 2);
  // Only the points asked for, in the order asked.
  options.lookup = {};
  // Each entry is picture, curve, point. Point 7 is past the end of a curve of three, and has to
  // come back as a row with an error instead of being dropped, so that rows still match the list
  // one to one.
  options.points = {{0, 0, 2}, {0, 0, 0}, {0, 0, 7}};
  const std::vector<SweepRow> listed = runSweep(pictures, curves, options);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].at.point, 2u);
  EXPECT_EQ(listed[0].codeBytes, rows[2].codeBytes);
  EXPECT_EQ(listed[1].codeBytes, rows[0].codeBytes);
  EXPECT_EQ(listed[2].error, "no such point");
}

TEST(RateDistortionSweep, APictureThatCannotBeLoadedFailsItsRowsAndTheOthersAreMeasured) {
  const PictureBytes a = variedPicture(24, 16, 7);
  std::atomic<int> loads{0};
  // With no image present the sweep has to call the loader, which counts its calls and then
  // throws. The exception's text is expected unchanged in the error of both rows of this picture.
  SweepPicture broken{"broken", nullptr, [&]() -> SweepImage {
                        ++loads;
                        throw std::runtime_error("broken: not a picture");
                      }};
  const std::vector<SweepPicture> pictures = {broken, pictureOf("a", a)};
  const std::vector<SweepCurve> curves = {transformCurve("rdct", EdgeFilter::none, {1, 4})};
  SweepOptions options;
  options.threads = 4;
  const std::vector<SweepRow> rows = runSweep(pictures, curves, options);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].error, "broken: not a picture");
  EXPECT_EQ(rows[1].error, "broken: not a picture");
  EXPECT_EQ(rows[0].codeBytes, 0u);
  // Two points on four threads could each have tried the load; the failure has to be shared
  // between them just as an image would be.
  EXPECT_EQ(loads.load(), 1);  // loaded once for all its points
  EXPECT_EQ(rows[2].error, "");
  EXPECT_GT(rows[2].codeBytes, 0u);
  // A failed row counts as failed in the pooling, the others as measured.
  const std::vector<std::vector<PooledPoint>> pooled = poolCurves(rows, curves);
  // The first index is the curve, the second the point, so this entry pools step 1 of both
  // pictures: one failed, one measured.
  EXPECT_EQ(pooled[0][0].files, 1);
  EXPECT_EQ(pooled[0][0].failed, 1);
}

TEST(RateDistortionSweep, PoolingSumsBitsOverPixelsAndSquaredErrors) {
  // Two pictures of 100 and 300 pixels at 30 dB and 40 dB in Y: the mean
  // squared errors 65.025 and 6.5025, so the pooled error is
  // (6502.5 + 1950.75) / 400 and the PSNR 10 log10(65025 / that).
  SweepRow a, b;
  a.pixels = 100;
  a.codeBytes = 50;
  a.zstdBytes = 40;
  a.fileBytes = 600;
  a.entropyBits = 100;
  // An infinite PSNR stands for a squared error of zero, so in Cr both rows add nothing to the
  // pooled error.
  a.psnr = {30, 35, std::numeric_limits<Extended>::infinity()};
  a.ssim = 0.9;
  b.pixels = 300;
  b.codeBytes = 30;
  b.zstdBytes = 20;
  b.fileBytes = 580;
  b.entropyBits = 60;
  b.psnr = {40, 35, std::numeric_limits<Extended>::infinity()};
  b.ssim = 0.95;
  const PooledPoint p = poolRows({&a, &b});
  EXPECT_EQ(p.files, 2);
  EXPECT_EQ(p.pixels, 400);
  // Bytes are summed before dividing by the summed pixels: 8 * (50 + 30) / 400 = 1.6 bits per
  // pixel.
  EXPECT_DOUBLE_EQ(rateOf(p, RateMeasure::code, CurveCodec::brenvik), 8.0 * 80 / 400);
  EXPECT_DOUBLE_EQ(rateOf(p, RateMeasure::zstd, CurveCodec::brenvik), 8.0 * 60 / 400);
  // The entropy is already in bits, so it has no factor of 8: (100 + 60) / 400 = 0.4.
  EXPECT_DOUBLE_EQ(rateOf(p, RateMeasure::entropy, CurveCodec::brenvik), 160.0 / 400);
  EXPECT_DOUBLE_EQ(rateOf(p, RateMeasure::file, CurveCodec::brenvik), 8.0 * 1180 / 400);
  // For an anchor the requested measure gives way to the file size, so the result is 23.6 and not
  // the 1.2 of the zstd bytes.
  EXPECT_DOUBLE_EQ(rateOf(p, RateMeasure::zstd, CurveCodec::anchor), 8.0 * 1180 / 400);  // an anchor's file
  // About 34.88 dB. Averaging the decibels by pixels would give 37.5, so the tolerance clearly
  // separates the two ways of pooling.
  EXPECT_NEAR(static_cast<double>(p.psnr[0]), 10 * std::log10(65025 / ((6502.5 + 1950.75) / 400)), 1e-12);
  EXPECT_NEAR(static_cast<double>(p.psnr[1]), 35, 1e-12);
  EXPECT_TRUE(std::isinf(p.psnr[2]));  // every file identical in Cr
  // SSIM is averaged directly, weighted by pixels: (90 + 285) / 400 = 0.9375.
  EXPECT_DOUBLE_EQ(p.ssim, (0.9 * 100 + 0.95 * 300) / 400);
  // The metric is SSIM on a decibel scale, here -10 log10(0.0625), about 12.04.
  EXPECT_NEAR(metricOf(p, QualityMetric::ssim), -10 * std::log10(1 - p.ssim), 1e-12);
  const double yuv = metricOf(p, QualityMetric::psnrYuv);
  // Y and Cb are finite, so the infinity comes from Cr alone and carries through the combination.
  EXPECT_TRUE(std::isinf(yuv));
  for (const char* name : {"code", "zstd", "entropy", "file"}) {
    RateMeasure r;
    ASSERT_TRUE(rateMeasureNamed(name, r));
    EXPECT_STREQ(rateMeasureName(r), name);
  }
  QualityMetric m;
  EXPECT_FALSE(qualityMetricNamed("psnr", m));
}

// An anchor's row is the file its library writes: its bytes the file's,
// the file whole by its own structure, its PSNR that of the decoded file.
TEST(Anchors, EachAnchorsRateIsTheSizeOfTheFileItsLibraryWrites) {
  const PictureBytes a = variedPicture(48, 40, 8);
  const std::vector<SweepPicture> pictures = {pictureOf("a", a)};
  // RIFF sizes are little-endian and ISO box sizes big-endian, hence two readers. Each byte is
  // widened to 32 unsigned bits before its shift, since a byte promoted to int could reach the
  // sign bit when shifted by 24.
  const auto le32 = [](const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint32_t>(f[at]) | static_cast<std::uint32_t>(f[at + 1]) << 8 |
           static_cast<std::uint32_t>(f[at + 2]) << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
  };
  const auto be32 = [](const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint32_t>(f[at]) << 24 | static_cast<std::uint32_t>(f[at + 1]) << 16 |
           static_cast<std::uint32_t>(f[at + 2]) << 8 | static_cast<std::uint32_t>(f[at + 3]);
  };
  for (const AnchorCodec codec : anchorCodecs()) {
    SCOPED_TRACE(anchorName(codec));
    if (!anchorAvailable(codec)) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(anchorUnavailableReason(codec).rfind("built without ", 0), 0u);
      continue;
    }
    EXPECT_GE(defaultAnchorSettings(codec).size(), 10u);
    SweepCurve curve;
    curve.name = anchorName(codec);
    curve.codec = CurveCodec::anchor;
    curve.anchor = codec;
    const std::vector<double> all = defaultAnchorSettings(codec);
    // One setting from the middle of the list, for example the sixth of ten.
    curve.points = {all[all.size() / 2]};
    const std::vector<SweepRow> rows = runSweep(pictures, {curve}, SweepOptions{});
    ASSERT_EQ(rows[0].error, "");
    // Codes the same picture again outside the sweep. The comparisons below need the library to
    // give the same file for the same input and setting.
    const AnchorCoding coding = codeWithAnchor(codec, curve.points[0], a.pixels.data(), 48, 40, 24);
    const std::vector<std::uint8_t>& f = coding.file;
    EXPECT_EQ(rows[0].fileBytes, f.size());
    EXPECT_EQ(rows[0].codeBytes, f.size());
    // 48 x 40 is 1920 pixels. Asking for the zstd rate again has to give the file's own size.
    EXPECT_EQ(rateOf(rows[0], RateMeasure::zstd, CurveCodec::anchor), 8.0 * static_cast<double>(f.size()) / 1920);
    // Stops the test before the fixed offsets below could read past the end of a short file.
    ASSERT_GT(f.size(), 16u);
    switch (codec) {
      case AnchorCodec::webp:  // RIFF, its size field the rest of the file
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        // The size field leaves out the tag and itself, eight bytes together.
        EXPECT_EQ(le32(f, 4) + 8, f.size());
        break;
      case AnchorCodec::avif: {  // ISO boxes that fill the file exactly
        // A box starts with its length, header included, so adding it leads to the next box. A
        // length under 8 ends the walk, which also prevents an endless loop on zero; the position
        // then falls short of the file size and the check fails.
        std::size_t at = 0;
        while (at + 8 <= f.size() && be32(f, at) >= 8) at += be32(f, at);
        EXPECT_EQ(at, f.size());
        // Four bytes of box type followed by four of major brand.
        EXPECT_EQ(std::string(f.begin() + 4, f.begin() + 12), "ftypavif");
        break;
      }
      case AnchorCodec::jxl:  // a bare code stream or the container
        EXPECT_TRUE((f[0] == 0xFF && f[1] == 0x0A) || (be32(f, 0) == 12 && f[4] == 'J' && f[5] == 'X'));
        break;
      default:  // JPEG: from its start to its end marker
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xD8);
        EXPECT_EQ(f[f.size() - 2], 0xFF);
        EXPECT_EQ(f.back(), 0xD9);
        break;
    }
    EXPECT_EQ(rows[0].psnr, comparePicturePsnrAtDepth(a.pixels.data(), coding.decoded.data(), 48, 40, 24));
  }
}

TEST(Anchors, TheJpegVariantsDifferAsTheyShould) {
  if (!anchorAvailable(AnchorCodec::jpeg)) GTEST_SKIP() << anchorUnavailableReason(AnchorCodec::jpeg);
  const PictureBytes a = variedPicture(64, 48, 9);
  const auto code = [&](AnchorCodec c, double s) { return codeWithAnchor(c, s, a.pixels.data(), 64, 48, 24); };
  const AnchorCoding baseline = code(AnchorCodec::jpeg, 75), optimised = code(AnchorCodec::jpegOpt, 75);
  // Optimised Huffman tables: fewer bytes, the same pixels.
  EXPECT_LT(optimised.file.size(), baseline.file.size());
  // Huffman coding is lossless, so other tables change the file's length but not the coefficients
  // the decoder recovers.
  EXPECT_EQ(optimised.decoded, baseline.decoded);
  // Progressive: a progressive frame (SOF2).
  const AnchorCoding progressive = code(AnchorCodec::jpegProg, 75);
  bool sof2 = false;
  // Within JPEG scan data a 0xFF is followed by a stuffed zero or a restart marker, so coded data
  // cannot produce this pair by chance.
  for (std::size_t i = 0; i + 1 < progressive.file.size(); ++i)
    sof2 |= progressive.file[i] == 0xFF && progressive.file[i + 1] == 0xC2;
  EXPECT_TRUE(sof2);
  // Flat tables: every entry of every table the step (DQT, 8-bit entries).
  const AnchorCoding flat = code(AnchorCodec::jpegFlat, 6);
  int tables = 0;
  for (std::size_t i = 0; i + 4 < flat.file.size(); ++i)
    if (flat.file[i] == 0xFF && flat.file[i + 1] == 0xDB) {
      // The length counts its own two bytes but not the marker, so the segment ends at i + 2 +
      // length.
      const std::size_t length = static_cast<std::size_t>(flat.file[i + 2]) << 8 | flat.file[i + 3];
      // A table takes 65 bytes, one for precision and identifier and then 64 entries. A segment of
      // length 67 holds one table and one of length 197 holds three, so the count is the same
      // however the tables are grouped.
      for (std::size_t t = i + 4; t < i + 2 + length; t += 65) {
        ++tables;
        for (std::size_t k = 1; k <= 64; ++k) EXPECT_EQ(flat.file[t + k], 6);
      }
    }
  // Without this count the loop would also pass if it found no table at all.
  EXPECT_EQ(tables, 3);
  // A setting out of range fails with the range.
  ScopedFailureMode mode(FailureMode::throwFailure);
  // In this mode a failure arrives as an exception that the test can catch.
  EXPECT_THROW(code(AnchorCodec::jpeg, 101), Failure);
  // The check returns its message instead of failing; 0 is just below the lowest step.
  EXPECT_EQ(checkAnchorSetting(AnchorCodec::jpegFlat, 0), "not a jpeg-flat step from 1 to 255 (whole numbers)");
  AnchorCodec named;
  EXPECT_FALSE(anchorNamed("mpeg", named));
}

}  // namespace
}  // namespace brenvik::testing
