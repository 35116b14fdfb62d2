// The coefficient stage: a picture's code stream (code_buffer.h,
// coefficient_stream.h) held as its coefficients, coded with adaptive binary
// arithmetic coding, and back to the identical code stream.
//
// Stage format, version 1
// -----------------------
// Integers are little-endian.
//
//   offset  size  field
//        0     1  version, 1
//        1     3  zero
//        4     4  block rows per segment R, 1 .. the picture's rows of blocks
//        8     8  coefficients: 3 x padded width x padded height, which must
//                 be the picture's (it is checked before anything is made)
//       16     8  bytes of the code stream, 1 to 5 a coefficient
//       24  4 S   the byte length of each segment, S = ceil(rows of blocks / R)
//   24 + 4 S      the segments, one after another, nothing after the last
//
// Segment s holds block rows s R .. min((s + 1) R, rows of blocks) - 1 of the
// three planes, coded on their own: one range-coder stream (range_coder.h)
// whose models start afresh, and which sees no block outside the segment.
// So segments are encoded and decoded in any order and on any thread, and
// the stage does not depend on how many threads made it. The encoder takes
// R = ceil(rows / S) with S = max(1, min(rows, blocks per plane / 4096)):
// pictures below 8192 blocks a plane are one segment.
//
// Inside a segment: block rows top to bottom, blocks left to right, and for
// each block the planes 0, 1, 2. The 64 coefficients of a block are taken in
// zig-zag order (k = 8u + v: 0, 1, 8, 16, 9, 2, ...), and in that block:
//
//   1. The first coefficient (u = v = 0) as the difference from a prediction:
//      with the left and upper blocks of the segment, the median of left,
//      upper and left + upper - upper-left (LOCO-I's edge detector); with
//      one, that one; with none, 0. The difference d is coded as a value
//      (below) in the contexts of the plane and of the class of
//      |left - upper-left| + |upper - upper-left| (a 12th class when a
//      neighbour is missing).
//   2. n, the number of non-zero coefficients among the other 63, as six bits,
//      most significant first, each in the context of the plane, the bits
//      above it and the class of the neighbours' counts (the rounded mean of
//      the left and upper blocks' counts, or the one there is; planes 1 and
//      2 also the class of plane 0's count in the same block).
//   3. The coefficients in zig-zag order 1 .. 63 while some of the n are left:
//      a zero flag, unless every position left must be non-zero, in the
//      context of the plane, the zig-zag index, the class of the magnitudes
//      of the same position in the left and upper blocks, and the class of
//      the count still to come; then, for a non-zero one, its sign (plane,
//      zig-zag index) and its magnitude. The rest of the block is zero.
//
// A value v is a zero flag, a sign (1 negative) and the magnitude |v| >= 1 as
// Exp-Golomb: e = floor(log2 |v|) in unary (e ones, then a zero unless e is
// the largest the value can have), then the e bits of |v| below its leading
// one, most significant first. Every bin is adaptive: the unary bins in the
// contexts of the plane, the position class, the magnitude class of the
// neighbours (left and upper blocks' same position, and the two positions
// above and to the left of it in the same block) and the bin index; the
// first bit after the leading one in those of the plane, e and the position
// class; the others in those of the plane, e and the bit index.
//
// A segment's coefficients must satisfy |v| < 2^30, as the code words do.
// Decoding checks that every value is in range, that a block's count fits
// its 63 positions, that each segment's coder reads its bytes exactly to
// their end, and that the code stream made has the length the header
// gives; a stage that fails any of these is "coefficient stage damaged".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brenvik {

inline constexpr std::uint8_t coefficientStageVersion = 1;
inline constexpr std::size_t coefficientStageHeaderSize = 24;
inline constexpr const char* coefficientStageDamaged = "coefficient stage damaged";

// The blocks of a picture's planes and the stage's segments.
struct StageGeometry {
  int blocksAcross = 0;
  int rowsOfBlocks = 0;
  int segmentRows = 1;  // R
  int segmentCount = 0;
  std::uint64_t coefficients = 0;
  int firstRow(int segment) const { return segment * segmentRows; }
  int rowsIn(int segment) const {
    const int left = rowsOfBlocks - firstRow(segment);
    return left < segmentRows ? left : segmentRows;
  }
};

// The geometry the encoder chooses for a width x height picture (both >= 0).
StageGeometry stageGeometry(int width, int height);

// The stage of a width x height picture's code stream, which must be
// exactly the picture's code words; a code that is not fails with the code
// stream's messages ("code file ends inside a picture", ...), a code with
// bytes after the picture's last word with "code stream longer than the
// picture". Failures go through reportFailure. The segments are coded on up
// to `threads` of the coder's threads (coder/coding_threads.h; 0: as many as
// codingThreads() says); the stage is the same for every count.
std::vector<std::uint8_t> encodeCoefficientStage(std::span<const std::uint8_t> code, int width, int height,
                                                 int threads = 0);

// The code stream of `stage` for a width x height picture; a stage that is
// not whole and right fails with "coefficient stage damaged". The header is
// checked against the picture's size first, so that no claimed count makes
// more than the picture's coefficients take. Threads as for the encoder.
std::vector<std::uint8_t> decodeCoefficientStage(std::span<const std::uint8_t> stage, int width, int height,
                                                 int threads = 0);

// A picture's quantized coefficients: block rows top to bottom, blocks left
// to right, and for each block its planes 0, 1, 2, each as the 64 values at
// 8u + v; `streamBytes` the length of their code stream.
struct CoefficientValues {
  std::unique_ptr<std::int32_t[]> values;
  std::size_t count = 0;
  std::uint64_t streamBytes = 0;
};

// The coefficients of `stage` for a width x height picture, without making
// their code stream: the same checks and failures as
// decodeCoefficientStage, the code stream's length among them, and the
// values are those its code stream holds. Threads as for the encoder.
CoefficientValues decodeCoefficientValues(std::span<const std::uint8_t> stage, int width, int height, int threads = 0);

// The code stream's length that a stage holds (after a successful decode,
// the decoded stream's); 0 when the stage is too short to say.
std::uint64_t coefficientStageStreamBytes(std::span<const std::uint8_t> stage);

}  // namespace brenvik
