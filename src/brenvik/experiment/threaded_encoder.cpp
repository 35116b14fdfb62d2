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

std::size_t EncodedStreams::size() const {
  std::size_t total = 0;
  for (const ChunkStreams& chunk : chunks) total += chunk.bytes.size();
  return total;
}

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

// Room for the longest code words of one plane row of a strip.
std::size_t pieceRoom(int blocksAcross) { return 5 * static_cast<std::size_t>(blocksAcross) + 64; }

// The code words of one strip's coefficients: the piece of stream k at
// staging + k * pieceRoom, its length in lengths[k]. The integer is
// floor(x + 0.5) (x + 0.5 is exact in double), as the coefficient writer
// forms it. False when one has no code word.
bool formStripPlain(const PlaneSet& strip, int blocksAcross, std::uint8_t* staging, std::size_t* lengths) {
  constexpr double limit = 1073741824.0;  // 2^30
  const std::size_t room = pieceRoom(blocksAcross);
  for (int p = 0; p < 3; ++p)
    for (int u = 0; u < 8; ++u) {
      const float* row = strip.planes[p][static_cast<std::size_t>(u)].data();
      for (int v = 0; v < 8; ++v) {
        const std::size_t k = static_cast<std::size_t>(64 * p + 8 * u + v);
        std::uint8_t* const begin = staging + k * room;
        std::uint8_t* out = begin;
        for (int b = 0; b < blocksAcross; ++b) {
          const double rounded = std::floor(static_cast<double>(row[8 * b + v]) + 0.5);
          if (!(std::fabs(rounded) < limit)) return false;
          const std::int32_t value = static_cast<std::int32_t>(rounded);
          const std::uint32_t code =
              value >= 0 ? 2u * static_cast<std::uint32_t>(value) : 1u + 2u * static_cast<std::uint32_t>(-value);
          out += putCodeWord(out, code);
        }
        lengths[k] = static_cast<std::size_t>(out - begin);
      }
    }
  return true;
}

bool formStrip(const PlaneSet& strip, int blocksAcross, std::uint8_t* staging, std::size_t* lengths) {
#if BRENVIK_FAST_KERNELS
  if (fastKernelsUsable()) {
    const std::size_t room = pieceRoom(blocksAcross);
    for (int p = 0; p < 3; ++p)
      for (int u = 0; u < 8; ++u) {
        const std::size_t k = static_cast<std::size_t>(64 * p + 8 * u);
        std::uint8_t* out[8];
        for (int v = 0; v < 8; ++v) out[v] = staging + (k + v) * room;
        if (!appendRowCodeWordsFast(strip.planes[p][static_cast<std::size_t>(u)].data(), blocksAcross, out))
          return false;
        for (int v = 0; v < 8; ++v) lengths[k + v] = static_cast<std::size_t>(out[v] - (staging + (k + v) * room));
      }
    return true;
  }
#endif
  return formStripPlain(strip, blocksAcross, staging, lengths);
}

// The strip's pieces appended to the chunk's code.
void appendStrip(const std::uint8_t* staging, const std::size_t* lengths, int blocksAcross, ChunkStreams& chunk) {
  std::size_t total = 0;
  for (int k = 0; k < 192; ++k) total += lengths[k];
  chunk.bytes.reserveMore(total);
  const std::size_t room = pieceRoom(blocksAcross);
  for (std::size_t k = 0; k < 192; ++k) {
    std::memcpy(chunk.bytes.end(), staging + k * room, lengths[k]);
    chunk.bytes.grow(lengths[k]);
    chunk.ends.push_back(chunk.bytes.size());
  }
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
    const int first = static_cast<int>(static_cast<long long>(strips) * chunk / chunkCount);
    const int end = static_cast<int>(static_cast<long long>(strips) * (chunk + 1) / chunkCount);
    // About two bytes a word ahead, so that the code rarely moves; room that
    // is never written costs no memory.
    streams.bytes.reserveMore(2 * 192 * static_cast<std::size_t>(layout.blocksAcross) *
                              static_cast<std::size_t>(end - first));
    streams.ends.reserve(192 * static_cast<std::size_t>(end - first));
    // Work space kept by the thread from chunk to chunk and picture to
    // picture, so that its memory is touched once.
    thread_local std::vector<std::uint8_t> staging;
    thread_local PlaneSet strip, scratch;
    staging.resize(192 * pieceRoom(layout.blocksAcross));
    std::size_t lengths[192];
    makeStrip(strip, layout.width, 8);
    for (int s = first; s < end; ++s) {
      loadStrip(pixels, layout, s, strip, scratch);
      colourTransformPlanes(strip.planes, layout.width, 8, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
      transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, forward);
      quantizePlanesByStep(strip, 3, step);
      if (!formStrip(strip, layout.blocksAcross, staging.data(), lengths)) {
        streams.outOfRange = true;
        return;
      }
      appendStrip(staging.data(), lengths, layout.blocksAcross, streams);
    }
  };
  runChunks(chunkCount, threads, work, [](int) {});
  for (const ChunkStreams& chunk : result.chunks) result.outOfRange = result.outOfRange || chunk.outOfRange;
  return result;
}

}  // namespace brenvik
