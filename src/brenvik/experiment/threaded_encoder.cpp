#include <brenvik/experiment/threaded_encoder.h>

#include <brenvik/codec/quantizer.h>
#include <brenvik/codestream/code_word.h>
#include <brenvik/codestream/coefficient_stream_fast.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/experiment/coding_threads.h>
#include <brenvik/kernel_path.h>
#include <brenvik/transform/block_transform.h>

#include <cmath>
#include <cstring>

namespace brenvik {

void ByteStream::reserveMore(std::size_t n) {
  if (capacity - used >= n) return;
  std::size_t grown = capacity < 4096 ? 4096 : capacity * 2;
  if (capacity == 0) grown = n;
  while (grown - used < n) grown *= 2;
  std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[grown]);
  if (used > 0) std::memcpy(larger.get(), bytes.get(), used);
  bytes = std::move(larger);
  capacity = grown;
}

std::size_t EncodedStreams::size() const {
  std::size_t total = 0;
  for (const ChunkStreams& chunk : chunks)
    for (const ByteStream& stream : chunk.streams) total += stream.used;
  return total;
}

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

// The code words of one strip's coefficients, appended to the chunk's
// streams. The integer is floor(x + 0.5) (x + 0.5 is exact in double), as
// the coefficient writer forms it. False when one has no code word.
bool appendStripPlain(const PlaneSet& strip, int blocksAcross, ChunkStreams& chunk) {
  constexpr double limit = 1073741824.0;  // 2^30
  for (int p = 0; p < 3; ++p)
    for (int u = 0; u < 8; ++u) {
      const float* row = strip.planes[p][static_cast<std::size_t>(u)].data();
      for (int v = 0; v < 8; ++v) {
        ByteStream& stream = chunk.streams[static_cast<std::size_t>(64 * p + 8 * u + v)];
        stream.reserveMore(5 * static_cast<std::size_t>(blocksAcross));
        std::uint8_t* out = stream.bytes.get() + stream.used;
        for (int b = 0; b < blocksAcross; ++b) {
          const double rounded = std::floor(static_cast<double>(row[8 * b + v]) + 0.5);
          if (!(std::fabs(rounded) < limit)) return false;
          const std::int32_t value = static_cast<std::int32_t>(rounded);
          const std::uint32_t code =
              value >= 0 ? 2u * static_cast<std::uint32_t>(value) : 1u + 2u * static_cast<std::uint32_t>(-value);
          out += putCodeWord(out, code);
        }
        stream.used = static_cast<std::size_t>(out - stream.bytes.get());
      }
    }
  return true;
}

bool appendStrip(const PlaneSet& strip, int blocksAcross, ChunkStreams& chunk) {
#if BRENVIK_FAST_KERNELS
  if (fastKernelsUsable()) {
    for (int p = 0; p < 3; ++p)
      for (int u = 0; u < 8; ++u) {
        ByteStream* streams = &chunk.streams[static_cast<std::size_t>(64 * p + 8 * u)];
        std::uint8_t* out[8];
        for (int v = 0; v < 8; ++v) {
          streams[v].reserveMore(5 * static_cast<std::size_t>(blocksAcross) + 64);
          out[v] = streams[v].bytes.get() + streams[v].used;
        }
        if (!appendRowCodeWordsFast(strip.planes[p][static_cast<std::size_t>(u)].data(), blocksAcross, out))
          return false;
        for (int v = 0; v < 8; ++v) streams[v].used = static_cast<std::size_t>(out[v] - streams[v].bytes.get());
      }
    return true;
  }
#endif
  return appendStripPlain(strip, blocksAcross, chunk);
}

}  // namespace

EncodedStreams encodeStrips(const BlockMatrix& forward, float step, const std::uint8_t* pixels,
                            const PictureLayout& layout, int threads) {
  EncodedStreams result;
  const int strips = layout.rowsOfBlocks;
  if (strips == 0 || layout.blocksAcross == 0) return result;
  const int chunkCount = chunkCountFor(strips, threads, 2);
  result.chunks.resize(static_cast<std::size_t>(chunkCount));
  const auto work = [&](int chunk) {
    ChunkStreams& streams = result.chunks[static_cast<std::size_t>(chunk)];
    streams.streams.resize(192);
    const int first = static_cast<int>(static_cast<long long>(strips) * chunk / chunkCount);
    const int end = static_cast<int>(static_cast<long long>(strips) * (chunk + 1) / chunkCount);
    // About two bytes a word ahead, so that a stream rarely grows (growing
    // copies it and touches fresh memory again); untouched room costs no
    // memory.
    for (ByteStream& stream : streams.streams)
      stream.reserveMore(2 * static_cast<std::size_t>(layout.blocksAcross) * static_cast<std::size_t>(end - first) +
                         5 * static_cast<std::size_t>(layout.blocksAcross) + 64);
    PlaneSet strip, scratch;
    makeStrip(strip, layout.width, 8);
    for (int s = first; s < end; ++s) {
      loadStrip(pixels, layout, s, strip, scratch);
      colourTransformPlanes(strip.planes, layout.width, 8, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
      transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, forward);
      quantizePlanesByStep(strip, 3, step);
      if (!appendStrip(strip, layout.blocksAcross, streams)) {
        streams.outOfRange = true;
        return;
      }
    }
  };
  runChunks(chunkCount, threads, work, [](int) {});
  for (const ChunkStreams& chunk : result.chunks) result.outOfRange = result.outOfRange || chunk.outOfRange;
  return result;
}

}  // namespace brenvik
