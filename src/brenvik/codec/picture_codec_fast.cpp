// encodePicture for 24-bit pictures, one block row (eight pixel rows) at a
// time, with the same bytes and the same system calls as the plain driver.
//
// Every step of the encoder acts on whole blocks or single positions:
// loadPlanes row by row (its right extension per row, its lower extension
// from the last picture row, which lies in the last block row), the colour
// transform per position, the block transform per block, the quantizer per
// sample. So running them, through their own public entries (and their fast
// kernels), on a plane set of one block row at a time gives every
// coefficient the value the whole-picture plane set would hold. The code
// words go into one stream per plane and block position (CodeStreams), in
// the stream order of writeCoefficients, and are handed on at the end as it
// stores them. So no plane set of the whole picture is made: the work
// memory is one block row of planes and the code bytes.
//
// A coefficient without a code word (outside the code's range) sends the
// call back to the plain driver before anything has been written, which
// then fails after the same bytes as always.
#include <brenvik/codec/picture_codec_fast.h>

#include <brenvik/codec/quantizer.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream_fast.h>
#include <brenvik/colour/colour_transform.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

namespace brenvik {

bool encodePictureFast(int file, const std::uint8_t* pixels, int width, int height) {
  if (bytesPerPixel() != 3) return false;  // 32-bit pixels: the plain driver
  constexpr float zeroOffsets[3] = {0.0f, 0.0f, 0.0f};
  const int blocksAcross = paddedSize(width) / 8;
  const int rowsOfBlocks = paddedSize(height) / 8;
  const std::ptrdiff_t stride = rowStride(width);
  CodeStreams streams(3, blocksAcross, rowsOfBlocks);
  PlaneSet strip;
  for (int i = 0; i < rowsOfBlocks; ++i) {
    const int first = 8 * i;
    const int rows = height - first < 8 ? height - first : 8;
    strip.planeWidths = {width, width, width};
    strip.planeHeights = {rows, rows, rows};
    loadPlanes(pixels + first * stride, strip, width, 3);
    colourTransformPlanes(strip.planes, width, rows, forwardColourMatrix.data(), zeroOffsets, zeroOffsets);
    transformBlocks(strip.planes, strip.planeWidths, strip.planeHeights, 3, forwardBlockMatrix);
    quantizePlanes(strip, 3);
    for (int p = 0; p < 3; ++p)
      if (!streams.addBlockRow(p, strip.planes)) return false;
  }
  codeBuffer.codePos = 0;
  streams.writeOut(file);
  return true;
}

}  // namespace brenvik
