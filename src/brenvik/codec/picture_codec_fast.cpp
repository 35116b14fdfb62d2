// encodePicture for 24-bit pictures on the strip coder (coder/), on the
// calling thread, with the same bytes and the same system calls as the
// plain driver.
//
// The strip coder runs the driver's steps through their public entries (and
// their fast kernels) one block row at a time and gives every coefficient
// the value the whole-picture planes would hold (threaded_encoder.h); its
// code streams, stream by stream, are the coefficient stream. They are
// stored into the code buffer as writeCoefficients stores its words, each
// plane followed by its write-out ("Write Code"). So no plane set of the
// whole picture is made: the work memory is one block row of planes and the
// code bytes.
//
// A coefficient without a code word (outside the code's range) sends the
// call back to the plain driver before anything has been written, which
// then fails after the same bytes as always.
#include <brenvik/codec/detail/picture_codec_fast.h>

#include <brenvik/coder/threaded_encoder.h>
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/transform/quantizer.h>
#include <brenvik/transform/rdct_matrix.h>

namespace brenvik {

bool encodePictureFast(int file, const std::uint8_t* pixels, int width, int height) {
  if (bytesPerPixel() != 3) return false;  // 32-bit pixels: the plain driver
  const PictureLayout layout = pictureLayout(width, height, 24);
  const EncodedStreams streams = encodeStrips(forwardBlockMatrix, quantStep, pixels, layout, 1);
  if (streams.outOfRange) return false;
  codeBuffer.codePos = 0;
  for (std::size_t plane = 0; plane < 3; ++plane) {
    for (std::size_t k = 0; k < 64; ++k)
      streams.forEachPieceOf(64 * plane + k, [file](std::span<const std::uint8_t> piece) {
        storeCodeBytes(file, piece.data(), piece.size(), codeWordWriteContext);
      });
    flushCodeBuffer(file, "Write Code");
  }
  return true;
}

}  // namespace brenvik
