// The AVX2 kernels of writeCoefficients and readCoefficients (see
// kernel_path.h), called only with valid arguments (component count, plane
// sizes, buffer position checked) on a usable fast path. writeCoefficientsFast
// always does the whole work; readCoefficientsFast returns false, having done
// nothing, for a file without a position; the caller then runs the plain
// path.
#pragma once

#include <brenvik/codestream/coefficient_stream.h>
#include <brenvik/planes/plane_set.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace brenvik {

bool writeCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);

// The coefficient stream of whole planes gathered one block row at a time,
// for the fast encoder, which then needs no plane set of the whole picture:
// the code words of each block position's stream (64 per plane) are kept
// apart and handed on at the end in stream order, exactly as
// writeCoefficients stores them, with its write-out after each plane.
class CodeStreams {
 public:
  // Planes of blocksAcross x rowsOfBlocks blocks, all of one size.
  CodeStreams(int planes, int blocksAcross, int rowsOfBlocks);
  // Adds the next block row of plane `plane`: rows 0 .. 7 of planes[plane],
  // the next in stream order. Returns false when a sample has no code word
  // (out of range or not a number); the streams are then of no further use.
  bool addBlockRow(int plane, const std::array<Plane, 3>& planes);
  // Every stored byte into codeBuffer and the file, plane by plane, each
  // plane followed by its write-out ("Write Code"), as writeCoefficients.
  void writeOut(int file);
  // Every stored byte, in stream order, to take(bytes, count), without a
  // code buffer or a file.
  void handOn(const std::function<void(const std::uint8_t*, std::size_t)>& take) const;

 private:
  // Bytes left uninitialised until written, so that only what a stream
  // holds is ever touched.
  struct Stream {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  int planes_;
  int blocksAcross_;
  std::vector<Stream> streams_;
};
bool readCoefficientsFast(int file, PlaneSet& planeSet, int componentCount);
// The same reading from any source of code words (see readCoefficients).
bool readCoefficientsFast(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount);

// The code words of one plane row u of a block row (samples 8b + v of
// blocks b = 0 .. blocksAcross - 1), appended position by position: out[v]
// receives position v of every block in block order and is moved past what
// it received; each needs room for 5 * blocksAcross + 64 bytes. False when a
// sample has no code word (out of range or not a number); what out[v] then
// holds is of no use.
bool appendRowCodeWordsFast(const float* row, int blocksAcross, std::uint8_t* out[8]);

// The reverse: blocksAcross values of each position v from the code words
// at words[v] (moved past them) into row[8b + v]. The words must be complete
// and valid (at most five bytes, 31 bits); no byte at or beyond `end` is
// read. `values` is work space.
void parseRowCodeWordsFast(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross, float* row,
                           std::vector<float>& values);

}  // namespace brenvik
