// The memory entries of coding.h: the chain of encodePicture and
// decodePicture, step by step through the engine's public operations (each
// choosing its fast kernel), with the settings as arguments and buffer state
// of their own.
//
// Encoding has two forms with the same bytes. The fast form, taken when the
// fast kernels are usable, runs the chain one block row (eight pixel rows)
// at a time, as encodePicture's fast driver does: every step acts on whole
// blocks or single positions, so a block row gives each coefficient the
// value the whole-picture planes would hold; the code words go into one
// stream per plane and block position and are handed on in stream order at
// the end. A coefficient without a code word sends the call to the plain
// form before a byte has been handed on, which then fails as always. The
// plain form codes the whole picture's planes and writes the code words in
// the order of writeCoefficients.
//
// Decoding reads the code words through a 1024-byte buffer of its own,
// refilled from the caller's bytes, with readCoefficients' rules and
// failures ("code file ends inside a picture" when the bytes run out).
#include <brenvik/experiment/coding.h>

#include <brenvik/experiment/memory_code_reader.h>

#include <brenvik/codec/quantizer.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/code_word.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/codestream/coefficient_stream_fast.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/failure.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/kernel_path.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace brenvik {

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

struct PictureShape {
  int componentCount;     // bytes per pixel: 3 or 4
  std::ptrdiff_t stride;  // bytes per pixel row
};

// Everything the entries refuse, before any work, with the texts of the
// descriptor drivers where they refuse the same.
PictureShape checkedShape(const CodingSettings& settings, int width, int height, int bitCount) {
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  constexpr int intMax = std::numeric_limits<int>::max();
  if (width < 0 || height < 0 || width > (intMax - 31) / 32 || height > intMax - 7)
    reportFailure("picture dimensions out of range");
  if (!(std::isfinite(settings.step) && settings.step > 0.0f))
    reportFailure("quantizer step must be finite and positive");
  // rowStride's formula for this depth.
  const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount);
  return {bitCount / 8, static_cast<std::ptrdiff_t>(((bits + 31u) & ~31u) >> 3)};
}

void setPlaneSizes(PlaneSet& planeSet, int width, int height) {
  planeSet.planeWidths = {width, width, width};
  planeSet.planeHeights = {height, height, height};
}

// Collects code bytes and hands them to the sink in pieces of 64 KiB.
class SinkWriter {
 public:
  explicit SinkWriter(const CodeSink& sink) : sink_(sink) { bytes_.reserve(capacity); }
  void put(std::uint8_t b) {
    bytes_.push_back(b);
    if (bytes_.size() == capacity) flush();
  }
  void put(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      const std::size_t k = std::min(n, capacity - bytes_.size());
      bytes_.insert(bytes_.end(), bytes, bytes + k);
      bytes += k;
      n -= k;
      if (bytes_.size() == capacity) flush();
    }
  }
  void flush() {
    if (!bytes_.empty()) sink_(std::span<const std::uint8_t>(bytes_.data(), bytes_.size()));
    bytes_.clear();
  }

 private:
  static constexpr std::size_t capacity = 65536;
  const CodeSink& sink_;
  std::vector<std::uint8_t> bytes_;
};

// The whole chain on the picture's planes, the code words in the order of
// writeCoefficients.
void encodePlain(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                 const PictureShape& shape, const CodeSink& sink) {
  PlaneSet planeSet;
  setPlaneSizes(planeSet, width, height);
  loadPlanes(pixels, shape.stride, planeSet, width, shape.componentCount);
  colourTransformPlanes(planeSet.planes, width, height, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
  transformBlocks(planeSet.planes, planeSet.planeWidths, planeSet.planeHeights, 3, settings.forward);
  quantizePlanesByStep(planeSet, 3, settings.step);
  SinkWriter writer(sink);
  for (int p = 0; p < 3; ++p) {
    const Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v)
        for (int r = u; r < ph; r += 8)
          for (int c = v; c < pw; c += 8) {
            const std::int32_t value = coefficientOf(plane[r][c]);
            const std::uint32_t code =
                value >= 0 ? 2u * static_cast<std::uint32_t>(value) : 1u + 2u * static_cast<std::uint32_t>(-value);
            formCodeWord(code, [&](std::uint8_t b) { writer.put(b); });
          }
  }
  writer.flush();
}

#if BRENVIK_FAST_KERNELS
// The chain one block row at a time; false, with nothing handed on, when a
// coefficient has no code word.
bool encodeByBlockRows(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height,
                       const PictureShape& shape, const CodeSink& sink) {
  const int blocksAcross = paddedSize(width) / 8;
  const int rowsOfBlocks = paddedSize(height) / 8;
  CodeStreams streams(3, blocksAcross, rowsOfBlocks);
  PlaneSet strip;
  for (int i = 0; i < rowsOfBlocks; ++i) {
    const int first = 8 * i;
    const int rows = height - first < 8 ? height - first : 8;
    setPlaneSizes(strip, width, rows);
    loadPlanes(pixels + first * shape.stride, shape.stride, strip, width, shape.componentCount);
    colourTransformPlanes(strip.planes, width, rows, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
    transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, settings.forward);
    quantizePlanesByStep(strip, 3, settings.step);
    for (int p = 0; p < 3; ++p)
      if (!streams.addBlockRow(p, strip.planes)) return false;
  }
  SinkWriter writer(sink);
  streams.handOn([&](const std::uint8_t* bytes, std::size_t n) { writer.put(bytes, n); });
  writer.flush();
  return true;
}
#endif

// The decoder's chain into a pixel array of `stride`-byte rows.
std::size_t decodeInto(const CodingSettings& settings, std::span<const std::uint8_t> code, std::uint8_t* pixels,
                       int width, int height, const PictureShape& shape) {
  MemoryCodeReader reader(code);
  PlaneSet planeSet;
  setPlaneSizes(planeSet, width, height);
  readCoefficients(reader.buffer, [&reader] { reader.refill(); }, planeSet, 3);
  dequantizePlanesByStep(planeSet, 3, settings.step);
  transformBlocks(planeSet.planes, planeSet.planeWidths, planeSet.planeHeights, 3, settings.inverse);
  switch (settings.filter) {
    case EdgeFilter::blockEdges: smoothBlockEdges(planeSet.planes, width, height, 0, 3); break;
    case EdgeFilter::innerBlockEdges: smoothInnerBlockEdges(planeSet.planes, width, height, 0, 3); break;
    case EdgeFilter::none: break;
  }
  colourTransformPlanes(planeSet.planes, width, height, inverseColourMatrix.data(), zeroOffsets, zeroOffsets);
  storePlanes(pixels, shape.stride, planeSet, width, shape.componentCount);
  return reader.used();
}

int defaultCodingThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 8u));
}

std::atomic<int> codingThreadCount{0};  // 0: the default

}  // namespace

CodingSettings rdctCodingSettings() {
  CodingSettings settings;
  computeRdctMatrix(settings.forward);
  settings.inverse = settings.forward;
  settings.step = 1.0f;
  settings.filter = EdgeFilter::blockEdges;
  return settings;
}

void encodeToSink(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height, int bitCount,
                  const CodeSink& sink) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureShape shape = checkedShape(settings, width, height, bitCount);
#if BRENVIK_FAST_KERNELS
  if (fastKernelsUsable() && encodeByBlockRows(settings, pixels, width, height, shape, sink)) return;
#endif
  encodePlain(settings, pixels, width, height, shape, sink);
}

std::vector<std::uint8_t> encodeToMemory(const CodingSettings& settings, const std::uint8_t* pixels, int width,
                                         int height, int bitCount) {
  std::vector<std::uint8_t> code;
  encodeToSink(settings, pixels, width, height, bitCount,
               [&code](std::span<const std::uint8_t> bytes) { code.insert(code.end(), bytes.begin(), bytes.end()); });
  return code;
}

std::size_t decodeFromMemory(const CodingSettings& settings, std::span<const std::uint8_t> code,
                             std::uint8_t* pixels, int width, int height, int bitCount) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureShape shape = checkedShape(settings, width, height, bitCount);
  return decodeInto(settings, code, pixels, width, height, shape);
}

std::size_t decodeToSink(const CodingSettings& settings, std::span<const std::uint8_t> code, int width, int height,
                         int bitCount, const RowSink& sink) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureShape shape = checkedShape(settings, width, height, bitCount);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(shape.stride) * static_cast<std::size_t>(height), 0);
  const std::size_t used = decodeInto(settings, code, rows.data(), width, height, shape);
  if (height > 0) sink(0, height, rows.data());
  return used;
}

void setCodingThreads(int threads) { codingThreadCount.store(threads < 1 ? 1 : threads); }

int codingThreads() {
  const int threads = codingThreadCount.load();
  return threads == 0 ? defaultCodingThreads() : threads;
}

}  // namespace brenvik
