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

// The kernels of appendRowCodeWords and parseRowCodeWords. The first
// returns false, having moved no pointer, when a sample has no code word;
// the second always does the whole work.
bool appendRowCodeWordsFast(const float* row, int blocksAcross, std::uint8_t* out[8]);
bool parseRowCodeWordsFast(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross, float* row,
                           std::vector<float>& values);

}  // namespace brenvik
