// The memory entries of coding.h, on the strip coder: the chain of
// encodePicture and decodePicture one block row (eight pixel rows) at a
// time, through the engine's public operations (each choosing its fast
// kernel), with the settings as arguments and on several threads.
//
// Every step of the chain acts on whole 8x8 blocks or on single positions,
// except the decoder's edge filter, whose column pass at a block boundary
// needs the rows beside it (strip_decoder.h): so a block row gives each
// coefficient and each pixel the value the whole picture's planes give it,
// and the results are those of the whole-plane chain for every thread count.
// The encoder hands nothing on before every coefficient has its code word;
// the decoder finds every failure of the code (and the bytes the picture
// takes) in one pass before it decodes a strip. Failures are reported on the
// calling thread only.
#include <brenvik/coder/coding.h>

#include <brenvik/coder/code_cursors.h>
#include <brenvik/coder/coding_threads.h>
#include <brenvik/coder/large_buffer.h>
#include <brenvik/coder/strip_decoder.h>
#include <brenvik/coder/threaded_encoder.h>
#include <brenvik/failure.h>
#include <brenvik/transform/rdct_matrix.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>

namespace brenvik {

namespace {

// Everything the entries refuse, before any work, with the texts of the
// descriptor drivers where they refuse the same.
PictureLayout checkedLayout(const CodingSettings& settings, int width, int height, int bitCount) {
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  constexpr int intMax = std::numeric_limits<int>::max();
  if (width < 0 || height < 0 || width > (intMax - 31) / 32 || height > intMax - 7)
    reportFailure("picture dimensions out of range");
  if (!(std::isfinite(settings.step) && settings.step > 0.0f))
    reportFailure("quantizer step must be finite and positive");
  return pictureLayout(width, height, bitCount);
}

std::atomic<int> codingThreadCount{0};  // 0: the default

// The picture's code streams; a coefficient without a code word fails as
// the coefficient writer fails.
EncodedStreams encodedStreams(const CodingSettings& settings, const std::uint8_t* pixels, const PictureLayout& layout,
                              const RowsReadSink& rowsRead = {}) {
  EncodedStreams streams =
      encodeStrips(settings.forward, settings.step, pixels, layout, codingThreads(), rowsRead ? &rowsRead : nullptr);
  if (streams.outOfRange) reportFailure("coefficient out of range");
  return streams;
}

// The code's cursors, or its failure.
CodeCursors locatedCode(std::span<const std::uint8_t> code, const PictureLayout& layout) {
  CodeCursors cursors = locateCode(code, layout, codingThreads());
  if (cursors.failure) reportFailure(cursors.failure);
  return cursors;
}

// Runs an entry's work, a failed allocation (here or on a worker) failing
// as the engine's coders fail.
template <typename Work>
auto withMemoryFailure(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  }
}

}  // namespace

const char* edgeFilterName(EdgeFilter filter) {
  switch (filter) {
    case EdgeFilter::blockEdges: return "edges";
    case EdgeFilter::innerBlockEdges: return "inner";
    case EdgeFilter::none: return "none";
  }
  return "edges";
}

bool edgeFilterNamed(std::string_view name, EdgeFilter& filter) {
  for (const EdgeFilter f : {EdgeFilter::blockEdges, EdgeFilter::innerBlockEdges, EdgeFilter::none})
    if (name == edgeFilterName(f)) {
      filter = f;
      return true;
    }
  return false;
}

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
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  const EncodedStreams streams = withMemoryFailure([&] { return encodedStreams(settings, pixels, layout); });
  streams.forEachPiece(sink);
}

void encodeToPieces(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height, int bitCount,
                    const CodePiecesSink& sink, const RowsReadSink& rowsRead) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  const EncodedStreams streams = withMemoryFailure([&] { return encodedStreams(settings, pixels, layout, rowsRead); });
  std::vector<std::span<const std::uint8_t>> batch;
  batch.reserve(codePieceBatch);
  streams.forEachPiece([&](std::span<const std::uint8_t> piece) {
    batch.push_back(piece);
    if (batch.size() == codePieceBatch) {
      sink(batch);
      batch.clear();
    }
  });
  if (!batch.empty()) sink(batch);
}

std::vector<std::uint8_t> encodeToMemory(const CodingSettings& settings, const std::uint8_t* pixels, int width,
                                         int height, int bitCount) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  return withMemoryFailure([&] {
    const EncodedStreams streams = encodedStreams(settings, pixels, layout);
    std::vector<std::uint8_t> code;
    code.reserve(streams.size());
    adviseHugePages(code.data(), code.capacity());
    streams.forEachPiece(
        [&code](std::span<const std::uint8_t> piece) { code.insert(code.end(), piece.begin(), piece.end()); });
    return code;
  });
}

std::size_t decodeFromMemory(const CodingSettings& settings, std::span<const std::uint8_t> code, std::uint8_t* pixels,
                             int width, int height, int bitCount) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  return withMemoryFailure([&] {
    const CodeCursors cursors = locatedCode(code, layout);
    decodeStrips(settings.inverse, settings.step, settings.filter, code, cursors, layout, codingThreads(), pixels,
                 nullptr);
    return cursors.used;
  });
}

void decodeFromValues(const CodingSettings& settings, const std::int32_t* values, std::uint8_t* pixels, int width,
                      int height, int bitCount) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  withMemoryFailure([&] {
    decodeValueStrips(settings.inverse, settings.step, settings.filter, values, layout, codingThreads(), pixels);
  });
}

std::size_t decodeToSink(const CodingSettings& settings, std::span<const std::uint8_t> code, int width, int height,
                         int bitCount, const RowSink& sink) {
  ScopedOwnCodeBuffer ownBuffer;
  const PictureLayout layout = checkedLayout(settings, width, height, bitCount);
  return withMemoryFailure([&] {
    const CodeCursors cursors = locatedCode(code, layout);
    decodeStrips(settings.inverse, settings.step, settings.filter, code, cursors, layout, codingThreads(), nullptr,
                 &sink);
    return cursors.used;
  });
}

void setCodingThreads(int threads) { codingThreadCount.store(threads < 1 ? 1 : threads); }

int codingThreads() {
  const int threads = codingThreadCount.load();
  return threads == 0 ? defaultCodingThreads() : threads;
}

}  // namespace brenvik
