// The memory entries' encoder: strips of block rows coded by several
// threads, each chunk of strips into code streams of its own.
//
// The code of a picture is, per plane and block position (u, v), the code
// words of that position in every block, block row by block row (see
// coefficient_stream.h). A chunk of consecutive strips therefore gives each
// of the 192 streams (3 planes x 64 positions) one consecutive piece, and
// the code is the pieces of stream 0 in chunk order, then those of stream 1,
// and so on: the same bytes for every chunking and every thread count.
#pragma once

#include <brenvik/coder/large_buffer.h>
#include <brenvik/coder/strip_planes.h>
#include <brenvik/transform/block_matrix.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace brenvik {

// One chunk's code: strip by strip, the strip's pieces of the 192 streams
// (index 64 * plane + 8 * u + v) one after another.
struct ChunkStreams {
  LargeBuffer bytes;
  std::vector<std::size_t> ends;  // end of piece 192 * strip + stream, strips counted from the chunk's first
  bool outOfRange = false;        // a coefficient without a code word
};

struct EncodedStreams {
  std::vector<ChunkStreams> chunks;
  // Some coefficient had no code word (its integer of magnitude 2^30 or
  // more, or not a number): the picture has no code.
  bool outOfRange = false;
  std::size_t size() const;
  // Hands every non-empty piece of stream s (64 * plane + 8 * u + v) to
  // put(std::span<const std::uint8_t>) in code order.
  template <typename Put>
  void forEachPieceOf(std::size_t s, Put&& put) const {
    for (const ChunkStreams& chunk : chunks)
      for (std::size_t piece = s; piece < chunk.ends.size(); piece += 192) {
        const std::size_t begin = piece == 0 ? 0 : chunk.ends[piece - 1];
        if (chunk.ends[piece] > begin)
          put(std::span<const std::uint8_t>(chunk.bytes.data() + begin, chunk.ends[piece] - begin));
      }
  }
  // Every piece of the code, in code order.
  template <typename Put>
  void forEachPiece(Put&& put) const {
    for (std::size_t s = 0; s < 192; ++s) forEachPieceOf(s, put);
  }
};

// Loads, colour-transforms with forwardColourMatrix, block-transforms with
// `forward`, quantizes with `step` and forms the code words of the picture,
// strip by strip, on up to `threads` threads. When given, rowsRead(first,
// count) is called on the thread that read them as soon as pixel rows first
// .. first + count - 1 will not be read again.
EncodedStreams encodeStrips(const BlockMatrix& forward, float step, const std::uint8_t* pixels,
                            const PictureLayout& layout, int threads,
                            const std::function<void(int firstRow, int rowCount)>* rowsRead = nullptr);

}  // namespace brenvik
