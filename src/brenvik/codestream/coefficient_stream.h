// The coefficient stream: which integers make up a coded picture and in
// which order they stand in the code file (the byte form of each integer is
// in code_buffer.h).
//
// A coded picture is, plane after plane (0, 1, 2), one integer for every
// position of the plane's padded area: paddedSize(planeHeights[p]) x
// paddedSize(planeWidths[p]) integers for plane p, and nothing else: no
// header, no dimensions, no count, no separator between planes, no end mark.
// The reader is given the same sizes and component count as the writer.
//
// Within a plane the order is frequency-major over the 8x8 blocks:
//
//   for u in 0..7, for v in 0..7:                 (position inside a block)
//     for each block row, top to bottom in storage order:
//       for each block column, left to right:
//         the sample at (8 * blockRow + u, 8 * blockColumn + v)
//
// So a plane 16 wide and 8 high is written as (0,0) (0,8) (0,1) (0,9) ...
// (0,7) (0,15) (1,0) (1,8) ... (7,7) (7,15): first the (0,0) coefficient of
// every block, last the (7,7) coefficient of every block.
//
// Writing, a sample x becomes the integer floor(x + 0.5) (halves up, no
// clamping), which must satisfy |v| < 2^30; reading, an integer becomes the
// nearest float.
#pragma once

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/planes/plane_set.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace brenvik {

// Writes planes 0 .. componentCount - 1 in stream order, then, after each
// plane, writes out the bytes waiting in the code buffer (failure context
// "Write Code") and leaves codePos at 0. componentCount is at most 3; a
// sample whose integer is outside |v| < 2^30 (or not a number) fails with
// "coefficient out of range".
void writeCoefficients(int file, PlaneSet& planeSet, int componentCount);

// Makes min(componentCount, 3) planes, each with plane 0's padded size
// (so a plane halved in place keeps full-size storage), and fills planes
// 0 .. componentCount - 1 over their own padded sizes from the stream, which
// runs on across planes without re-aligning. planeWidths and planeHeights
// are set by the caller; no plane may be larger than plane 0. componentCount
// is at most 3. Read-ahead bytes stay in the code buffer for the decoder.
void readCoefficients(int file, PlaneSet& planeSet, int componentCount);

// Refills a code buffer when its bytes are used up: at most codeBufferSize
// bytes into codeBytes, lastReadCount set to their number and codePos to 0,
// or a failure ("code file ends inside a picture" when nothing is left).
using CodeRefill = std::function<void()>;

// The same reading from any source of code words: they are taken from
// `buffer` (codeBuffer or a reader's own), which `refill` fills. The file
// entry above is this with codeBuffer and a refill from the file.
void readCoefficients(CodeBuffer& buffer, const CodeRefill& refill, PlaneSet& planeSet, int componentCount);

// The stream held a block row at a time (the strip coder). The code words of
// one plane row u of a block row (samples 8b + v of blocks b = 0 ..
// blocksAcross - 1), appended position by position: out[v] receives the
// words of position v of every block in block order and is moved past them;
// each needs room for rowCodeRoom(blocksAcross) bytes. False when a sample
// has no code word (its integer out of range, or not a number); out[v] and
// the bytes there are then of no use.
constexpr std::size_t rowCodeRoom(int blocksAcross) { return 5 * static_cast<std::size_t>(blocksAcross) + 64; }
bool appendRowCodeWords(const float* row, int blocksAcross, std::uint8_t* out[8]);

// The reverse: blocksAcross values of each position v from the code words
// at words[v] (moved past them) into row[8b + v]. The words must be whole
// and valid (at most five bytes, 31 bits, as a scan of the code has found
// them); no byte at or beyond `end` is read. `values` is work space.
void parseRowCodeWords(const std::uint8_t* words[8], const std::uint8_t* end, int blocksAcross, float* row,
                       std::vector<float>& values);

}  // namespace brenvik
