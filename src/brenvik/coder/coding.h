// Coding with explicit settings, into and out of memory.
//
// encodePicture and decodePicture code with the RDCT, the quantizer step 1
// and the decoder's block-edge smoothing, through the process-wide code
// buffer and a file descriptor. The entries here take those settings as
// arguments instead: any forward and inverse 8x8 block matrix, any finite
// positive quantizer step, and the decoder's edge filter. They write the
// same code stream format (signed code words, frequency-major order per
// plane, see code_buffer.h and coefficient_stream.h), run the engine's own
// steps and fast kernels, touch no process-wide record and may run on many
// threads at once. With rdctCodingSettings() their code bytes and decoded
// pixels are those of encodePicture and decodePicture, byte for byte.
//
// Failures go through the engine's failure path (failure.h) with the texts
// of the descriptor entries ("code file ends inside a picture", "code word
// longer than five bytes", ...), so under FailureMode::throwFailure they
// throw brenvik::Failure.
#pragma once

#include <brenvik/transform/block_matrix.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace brenvik {

// The decoder's filter over the block edges after the inverse transform.
enum class EdgeFilter {
  blockEdges,       // smoothBlockEdges, as decodePicture does
  innerBlockEdges,  // the same limited smoothing at inner block boundaries only: no outer frame
  none,
};

// "edges", "inner" and "none": the names brenvik-tool's --filter and the
// Python module's filter= take. edgeFilterNamed is false for another name.
const char* edgeFilterName(EdgeFilter filter);
bool edgeFilterNamed(std::string_view name, EdgeFilter& filter);

struct CodingSettings {
  BlockMatrix forward{};  // applied by the encoder, as M * X * M^T per block
  BlockMatrix inverse{};  // applied by the decoder
  // Coefficients are multiplied by 1/step before their rounding to integers
  // and by step after reading, each product in extended precision, rounded
  // to float. Finite and positive.
  float step = 1.0f;
  EdgeFilter filter = EdgeFilter::blockEdges;
};

// The settings of encodePicture/decodePicture: the RDCT matrix (made without
// printing and without touching forwardBlockMatrix/inverseBlockMatrix),
// step 1, block-edge smoothing.
CodingSettings rdctCodingSettings();

// Receives the code bytes in order, in pieces of any size.
using CodeSink = std::function<void(std::span<const std::uint8_t> bytes)>;
// Receives the code bytes in order, a batch of pieces at a time (at most
// codePieceBatch pieces, each non-empty): one writev of a batch writes them.
// The pieces are valid during the call only.
using CodePiecesSink = std::function<void(std::span<const std::span<const std::uint8_t>> pieces)>;
inline constexpr std::size_t codePieceBatch = 1024;

// Receives decoded pixel rows in the pixel array's row order: rows
// firstRow .. firstRow + rowCount - 1, each rowStride bytes (row fill bytes
// zero), contiguous. Called once or more with increasing rows, covering
// every row exactly once.
using RowSink = std::function<void(int firstRow, int rowCount, const std::uint8_t* rows)>;

// bitCount is the picture's depth, 24 or 32 (the first three bytes of each
// 32-bit pixel are coded); rows are rowStride bytes for that depth. The
// picture is not read from pictureHeaders.
std::vector<std::uint8_t> encodeToMemory(const CodingSettings& settings, const std::uint8_t* pixels, int width,
                                         int height, int bitCount);
void encodeToSink(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height, int bitCount,
                  const CodeSink& sink);
// Told that the encoder will not read pixel rows firstRow .. firstRow +
// rowCount - 1 again (rows in the pixel array's order), from whichever
// thread read them, several at once: a caller that maps its picture may let
// their pages go.
using RowsReadSink = std::function<void(int firstRow, int rowCount)>;

// The same, handing the pieces on in batches, and, when given, saying which
// rows it has read for good.
void encodeToPieces(const CodingSettings& settings, const std::uint8_t* pixels, int width, int height, int bitCount,
                    const CodePiecesSink& sink, const RowsReadSink& rowsRead = {});

// Decodes the picture whose code starts at code[0] into `pixels` (height rows
// of rowStride bytes; row fill bytes and the fourth byte of 32-bit pixels are
// left as they were). Returns the number of code bytes the picture used; the
// bytes after them are not looked at. A code that ends inside the picture
// fails with "code file ends inside a picture".
std::size_t decodeFromMemory(const CodingSettings& settings, std::span<const std::uint8_t> code, std::uint8_t* pixels,
                             int width, int height, int bitCount);
// The same from the coefficients the code holds, as values instead of code
// words: block rows top to bottom, blocks left to right, and for each block
// its planes 0, 1, 2, each as the 64 values at 8u + v (3 x 64 values a block
// of the padded picture, |value| < 2^30). The pixels are the code's.
void decodeFromValues(const CodingSettings& settings, const std::int32_t* values, std::uint8_t* pixels, int width,
                      int height, int bitCount);
// The same, handing the rows to `sink` instead of writing a pixel array.
std::size_t decodeToSink(const CodingSettings& settings, std::span<const std::uint8_t> code, int width, int height,
                         int bitCount, const RowSink& sink);

// Worker threads that the memory entries may use for one picture (the
// results are the same for every count). Default min(processors the process
// may run on, 8);
// 1 codes on the calling thread only.
void setCodingThreads(int threads);
int codingThreads();

}  // namespace brenvik
