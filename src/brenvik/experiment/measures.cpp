/*
 * Measures one coding of a picture: measurePicture encodes in memory, decodes onto a copy of the
 * source and derives sizes, times, PSNR and entropy from that one code. For the entropy the code
 * is read again through MemoryCodeReader and each block position's values go to entropyBitsOf. The
 * similarity measures stand apart from this: compareLuma turns two pixel arrays into luma planes,
 * windowMeans filters them, similarityMeans forms the SSIM terms, and the multi-scale form repeats
 * that on halved planes. Apart from the window weights, computed on first use, the code here keeps
 * no state between calls.
 */
#include <brenvik/experiment/measures.h>

#include <brenvik/codestream/detail/code_word.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/experiment/zstd_stage.h>
#include <brenvik/failure.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/quality/picture_comparison.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace brenvik {

namespace {

// A code held in memory as a source of code words for takeCodeWord: a
// 1024-byte code buffer of the reader's own, refilled from the bytes with the
// rules of the file refill ("code file ends inside a picture" when none are
// left).
struct MemoryCodeReader {
  std::span<const std::uint8_t> code;
  std::size_t next = 0;  // first byte not yet taken into the buffer
  CodeBuffer buffer{};

  explicit MemoryCodeReader(std::span<const std::uint8_t> bytes) : code(bytes) {
    // A position at the buffer's end with a read count of 0 stands for an empty buffer: nothing is
    // copied until the first refill, and used() gives 0 until then.
    buffer.codePos = codeBufferSize;
    buffer.lastReadCount = 0;
  }

  // The buffer is marked empty before the check for remaining bytes, so after a failure it does
  // not offer its old bytes again and used() equals the whole code size.
  void refill() {
    buffer.lastReadCount = 0;
    buffer.codePos = codeBufferSize;
    if (next >= code.size()) reportFailure("code file ends inside a picture");
    const std::size_t n = std::min<std::size_t>(code.size() - next, codeBufferSize);
    std::memcpy(buffer.codeBytes.data(), code.data() + next, n);
    next += n;
    buffer.lastReadCount = static_cast<std::int32_t>(n);
    buffer.codePos = 0;
  }

  // Bytes taken by code words so far: what was read, less what the buffer
  // still holds.
  std::size_t used() const {
    // With a 1500-byte code the second refill takes 476 bytes and next is 1500; at codePos 76
    // there are 400 bytes ahead, so 1100 are used. The comparison gives 0 ahead for the empty
    // state, where codePos lies beyond lastReadCount.
    const std::int32_t ahead = buffer.codePos < buffer.lastReadCount ? buffer.lastReadCount - buffer.codePos : 0;
    return next - static_cast<std::size_t>(ahead);
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// N * H of the values: sum over distinct values of n log2(N / n).
double entropyBitsOf(std::vector<std::int32_t>& values) {
  // Sorting brings equal values together so that each run can be counted without a table; the
  // caller's vector is left reordered. The values 0, 0, 0, 5 give 3 log2(4/3) + 1 log2(4), about
  // 3.25 bits. One repeated value costs 0 bits, and an empty vector gives 0.
  std::sort(values.begin(), values.end());
  const double total = static_cast<double>(values.size());
  double bits = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    const double n = static_cast<double>(j - i);
    bits += n * std::log2(total / n);
    i = j;
  }
  return bits;
}

// ---- Structural similarity

constexpr int windowRadius = 5;  // 11 x 11
// Both constants are for samples in the range 0 to 255; planes on another scale would need other
// values.
constexpr double ssimC1 = (0.01 * 255) * (0.01 * 255);
constexpr double ssimC2 = (0.03 * 255) * (0.03 * 255);
constexpr std::array<double, 5> msSsimWeights = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};

// The one-dimensional weights: the 11 x 11 window is the product of this row with itself, which
// lets windowMeans filter rows and columns separately.
std::array<double, 2 * windowRadius + 1> gaussianWindow() {
  std::array<double, 2 * windowRadius + 1> w{};
  double sum = 0;
  for (int i = -windowRadius; i <= windowRadius; ++i) {
    w[static_cast<std::size_t>(i + windowRadius)] = std::exp(-0.5 * i * i / (1.5 * 1.5));
    sum += w[static_cast<std::size_t>(i + windowRadius)];
  }
  // With the weights summing to 1, the mean of a constant plane is that constant; the variances,
  // formed as differences of means, depend on this.
  for (double& v : w) v /= sum;
  return w;
}

// The window-weighted mean of f(a, b) at every position where the window
// lies inside the plane: (width - 10) x (height - 10) values.
template <typename F>
std::vector<double> windowMeans(const LumaPlane& a, const LumaPlane& b, F f) {
  // Computed once per instantiation, that is once for each f passed in; the language makes
  // concurrent first callers wait for the initialisation.
  static const std::array<double, 2 * windowRadius + 1> w = gaussianWindow();
  // Both planes must have one size with sides over 10, or these sizes drop to zero or below;
  // similarityMeans checks this before it calls.
  const int outW = a.width - 2 * windowRadius;
  const int outH = a.height - 2 * windowRadius;
  const std::size_t width = static_cast<std::size_t>(a.width);
  // The horizontal pass keeps all the plane's rows, since each output row needs the 11 rows from y
  // to y + 10. Two passes take 11 + 11 products per position instead of 121.
  std::vector<double> rows(static_cast<std::size_t>(outW) * static_cast<std::size_t>(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < outW; ++x) {
      double s = 0;
      for (int k = 0; k <= 2 * windowRadius; ++k) {
        const std::size_t at = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x + k);
        s += w[static_cast<std::size_t>(k)] * f(a.samples[at], b.samples[at]);
      }
      rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(outW) + static_cast<std::size_t>(x)] = s;
    }
  std::vector<double> out(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH));
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      double s = 0;
      for (int k = 0; k <= 2 * windowRadius; ++k)
        s += w[static_cast<std::size_t>(k)] *
             rows[static_cast<std::size_t>(y + k) * static_cast<std::size_t>(outW) + static_cast<std::size_t>(x)];
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(outW) + static_cast<std::size_t>(x)] = s;
    }
  return out;
}

// The means over the valid positions of the SSIM map and of its contrast-
// structure factor.
struct SimilarityMeans {
  double ssim = 0;
  double contrastStructure = 0;
};

// Takes five filtered maps and combines them position by position. Planes of different sizes, or
// too small for one window, give NaN for both means instead of a failure.
SimilarityMeans similarityMeans(const LumaPlane& a, const LumaPlane& b) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (a.width != b.width || a.height != b.height || a.width <= 2 * windowRadius || a.height <= 2 * windowRadius)
    return {nan, nan};
  const std::vector<double> ux = windowMeans(a, b, [](double x, double) { return x; });
  const std::vector<double> uy = windowMeans(a, b, [](double, double y) { return y; });
  const std::vector<double> uxx = windowMeans(a, b, [](double x, double) { return x * x; });
  const std::vector<double> uyy = windowMeans(a, b, [](double, double y) { return y * y; });
  const std::vector<double> uxy = windowMeans(a, b, [](double x, double y) { return x * y; });
  double ssim = 0, cs = 0;
  for (std::size_t i = 0; i < ux.size(); ++i) {
    // Variance as the mean of the squares less the square of the mean, and the covariance
    // likewise; both parts must come from the same window weights.
    const double vx = uxx[i] - ux[i] * ux[i];
    const double vy = uyy[i] - uy[i] * uy[i];
    const double vxy = uxy[i] - ux[i] * uy[i];
    // The constants keep both quotients defined where the windows are flat or black. Two flat
    // windows have zero variances and get a contrast term of 1, so a difference in brightness
    // alone shows in the luminance term; identical windows give 1 in both.
    const double contrast = (2 * vxy + ssimC2) / (vx + vy + ssimC2);
    const double luminance = (2 * ux[i] * uy[i] + ssimC1) / (ux[i] * ux[i] + uy[i] * uy[i] + ssimC1);
    ssim += luminance * contrast;
    cs += contrast;
  }
  const double n = static_cast<double>(ux.size());
  return {ssim / n, cs / n};
}

// A 5 x 5 plane becomes 2 x 2: sample (1, 1) starts at index 2 * 1 * 5 + 2 = 12 and averages
// columns 2 and 3 of rows 2 and 3. The step from row to row uses the source width, which for odd
// widths is not twice the new one.
LumaPlane halved(const LumaPlane& p) {
  LumaPlane h;
  h.width = p.width / 2;
  h.height = p.height / 2;
  h.samples.resize(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height));
  const std::size_t w = static_cast<std::size_t>(p.width);
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      const std::size_t at = 2 * static_cast<std::size_t>(y) * w + 2 * static_cast<std::size_t>(x);
      h.samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width) + static_cast<std::size_t>(x)] =
          (p.samples[at] + p.samples[at + 1] + p.samples[at + w] + p.samples[at + w + 1]) / 4;
    }
  return h;
}

}  // namespace

double structuralSimilarity(const LumaPlane& first, const LumaPlane& second) {
  return similarityMeans(first, second).ssim;
}

double multiScaleStructuralSimilarity(const LumaPlane& first, const LumaPlane& second) {
  // Five scales mean four halvings, and a shift by 4 rounds down just as four halvings in turn do.
  // A side of 176 leaves 11 and passes; 175 leaves 10 and gives NaN before any filtering is done.
  if (first.width != second.width || first.height != second.height || (first.width >> 4) <= 2 * windowRadius ||
      (first.height >> 4) <= 2 * windowRadius)
    return std::numeric_limits<double>::quiet_NaN();
  LumaPlane a = first, b = second;
  double product = 1;
  for (std::size_t scale = 0; scale < msSsimWeights.size(); ++scale) {
    const SimilarityMeans m = similarityMeans(a, b);
    // The luminance term enters at the coarsest scale alone, as part of the full SSIM mean; the
    // finer scales contribute contrast and structure.
    const double term = scale + 1 < msSsimWeights.size() ? m.contrastStructure : m.ssim;
    // pow of a negative base with a fractional exponent is NaN, so a negative mean is raised to 0
    // first, which makes the whole product 0.
    product *= std::pow(std::max(term, 0.0), msSsimWeights[scale]);
    if (scale + 1 < msSsimWeights.size()) {
      a = halved(a);
      b = halved(b);
    }
  }
  return product;
}

// The try block spans the whole function, so running out of memory anywhere in it goes to the
// failure path. The handler has no return value to give and relies on reportOutOfMemory not coming
// back.
LumaPlane lumaPlane(const std::uint8_t* pixels, int width, int height, int bitCount) try {
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be measured");
  // The limit keeps the bit count of a row within 32 bits: 2^26 pixels of 32 bits are 2^31, and
  // the 31 added for rounding still fit.
  if (width < 0 || height < 0 || width > (1 << 26) || height > (1 << 26))
    reportFailure("picture dimensions out of range");
  static constexpr float noOffset[3] = {0, 0, 0};
  static constexpr float chromaOffset[3] = {0, 128, 128};
  const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount);
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 128, so
  // 16 bytes.
  const std::ptrdiff_t stride = ((bits + 31u) & ~31u) >> 3;
  PlaneSet set;
  set.planeWidths.fill(width);
  set.planeHeights.fill(height);
  loadPlanes(pixels, stride, set, width, bitCount / 8);
  // The transform works in place on all three planes; plane 0 holds the luma afterwards and is the
  // one copied out.
  colourTransformPlanes(set.planes, width, height, forwardColourMatrix.data(), noOffset, chromaOffset);
  LumaPlane y;
  y.width = width;
  y.height = height;
  y.samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      y.samples.push_back(set.planes[0][static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return y;
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

SimilarityMeasures compareLuma(const std::uint8_t* first, const std::uint8_t* second, int width, int height,
                               int bitCount) {
  const LumaPlane a = lumaPlane(first, width, height, bitCount);
  const LumaPlane b = lumaPlane(second, width, height, bitCount);
  return {structuralSimilarity(a, b), multiScaleStructuralSimilarity(a, b)};
}

// For 40, 42 and 44 dB this gives (240 + 42 + 44) / 8 = 40.75.
double combinedPsnr(const std::array<double, 3>& psnr) { return (6 * psnr[0] + psnr[1] + psnr[2]) / 8; }

// Relies on the stream's order: for each of the 192 plane and position pairs, the values of all
// blocks follow one another. Each run overwrites the vector, so the reordering by entropyBitsOf
// does no harm. A code that ends early fails in the reader's refill.
double codeStreamEntropyBits(std::span<const std::uint8_t> code, int width, int height) {
  ScopedOwnCodeBuffer ownBuffer;
  MemoryCodeReader reader(code);
  const auto refill = [&reader] { reader.refill(); };
  const std::size_t blocks = static_cast<std::size_t>(paddedSize(width) / 8) * (paddedSize(height) / 8);
  std::vector<std::int32_t> values(blocks);
  double bits = 0;
  for (int position = 0; position < 3 * 64; ++position) {
    for (std::int32_t& value : values) takeCodeWord(reader.buffer, refill, &value);
    bits += entropyBitsOf(values);
  }
  return bits;
}

PictureMeasures measurePicture(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                               int bitCount, int zstdLevel) {
  PictureMeasures m;
  m.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // Each timer encloses just the coder call, so the copy for the decoder, the comparison and the
  // zstd stage stay out of the times.
  auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> code = encodeToMemory(settings, pixels, width, height, bitCount);
  m.encodeSeconds = secondsSince(start);
  m.codeBytes = code.size();
  // The decoder writes only pixel bytes: start from a copy so that fill
  // bytes (and the fourth byte of 32-bit pixels) match.
  const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount);
  const std::size_t size = static_cast<std::size_t>(((bits + 31u) & ~31u) >> 3) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> decoded(pixels, pixels + size);
  start = std::chrono::steady_clock::now();
  decodeFromMemory(settings, code, decoded.data(), width, height, bitCount);
  m.decodeSeconds = secondsSince(start);
  const std::array<Extended, 3> psnr = comparePicturePsnrAtDepth(pixels, decoded.data(), width, height, bitCount);
  for (int k = 0; k < 3; ++k) m.psnr[k] = static_cast<double>(psnr[k]);
  m.zstdBytes = compressCodeStream(code, zstdLevel).size();
  m.entropyBits = codeStreamEntropyBits(code, width, height);
  return m;
}

}  // namespace brenvik
