#include <brenvik/coder/threaded_encoder.h>

#include <brenvik/coder/coding_threads.h>
#include <brenvik/coder/interruption.h>
#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/quantizer.h>

#include <algorithm>
#include <cstring>

namespace brenvik {

std::size_t EncodedStreams::size() const {
  std::size_t total = 0;
  for (const ChunkStreams& chunk : chunks) total += chunk.bytes.size();
  return total;
}

namespace {

constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};

// Room for the longest code words of one plane row of a strip, stream
// after stream.
std::size_t pieceRoom(int blocksAcross) { return rowCodeRoom(blocksAcross); }

// The code words of plane row u of plane p of a strip: the piece of stream
// 64p + 8u + v (position v of every block) at staging + v * pieceRoom, its
// length in lengths[v]. False when one has no code word.
bool formRow(const float* row, int blocksAcross, std::uint8_t* staging, std::size_t* lengths) {
  const std::size_t room = pieceRoom(blocksAcross);
  std::uint8_t* out[8];
  for (int v = 0; v < 8; ++v) out[v] = staging + static_cast<std::size_t>(v) * room;
  if (!appendRowCodeWords(row, blocksAcross, out)) return false;
  for (int v = 0; v < 8; ++v)
    lengths[v] = static_cast<std::size_t>(out[v] - (staging + static_cast<std::size_t>(v) * room));
  return true;
}

// A strip's code words appended to the chunk's code, stream after stream:
// the eight streams of each plane row follow each other in stream order.
bool appendStrip(const PlaneSet& strip, int blocksAcross, std::uint8_t* staging, ChunkStreams& chunk) {
  const std::size_t room = pieceRoom(blocksAcross);
  std::size_t lengths[8];
  for (int p = 0; p < 3; ++p)
    for (int u = 0; u < 8; ++u) {
      if (!formRow(strip.planes[p][static_cast<std::size_t>(u)].data(), blocksAcross, staging, lengths)) return false;
      chunk.bytes.reserveMore(8 * room);
      for (int v = 0; v < 8; ++v) {
        std::memcpy(chunk.bytes.end(), staging + static_cast<std::size_t>(v) * room, lengths[v]);
        chunk.bytes.grow(lengths[v]);
        chunk.ends.push_back(chunk.bytes.size());
      }
    }
  return true;
}

}  // namespace

EncodedStreams encodeStrips(const BlockMatrix& forward, float step, const std::uint8_t* pixels,
                            const PictureLayout& layout, int threads,
                            const std::function<void(int firstRow, int rowCount)>* rowsRead) {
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
    thread_local PlaneSet strip;
    staging.resize(8 * pieceRoom(layout.blocksAcross));
    makeStrip(strip, layout.width, 8);
    // Rows read for good are told in groups of about a megabyte.
    const int group = std::max<int>(1, static_cast<int>((std::size_t{1} << 20) / (8 * layout.stride + 1)));
    int told = first;
    for (int s = first; s < end; ++s) {
      checkInterruption();  // on the calling thread, when its caller asked
      loadStrip(pixels, layout, s, strip);
      if (rowsRead && (s + 1 - told >= group || s + 1 == end)) {
        (*rowsRead)(8 * told, std::min(layout.height, 8 * (s + 1)) - 8 * told);
        told = s + 1;
      }
      colourTransformPlanes(strip.planes, layout.width, 8, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
      transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, forward);
      quantizePlanesByStep(strip, 3, step);
      if (!appendStrip(strip, layout.blocksAcross, staging.data(), streams)) {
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
