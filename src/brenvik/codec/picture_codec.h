// The two top-level coders. encodePicture codes a BMP pixel array into an
// open code file: planes, B,G,R to Y,Cb,Cr, the 8x8 RDCT block transform, the
// quantizer and the coefficient stream (see coefficient_stream.h and
// code_buffer.h for the file layout). decodePicture runs the chain backwards
// and smooths the block edges in Y,Cb,Cr before the colour transform back.
//
// Both work on the file from its current position and leave it just past the
// picture's code, so a code may follow other data and coded pictures may
// follow each other in one file. Width and height come from the arguments;
// the bit depth comes from pictureHeaders.infoHeader.biBitCount, which the
// caller fills first:
//   24  three bytes a pixel, B, G, R;
//   32  four bytes a pixel; the first three are coded, exactly as a 24-bit
//       picture's, and the decoder leaves the fourth byte as it was.
// Any other depth, negative or oversized dimensions, and a call before
// buildRdctMatrix (whose matrices would code every sample as zero) fail with
// a clear error before any byte is read or written. Failures print
// "Error: <text>\n" on standard output and end the process with status 1
// (see failure.h), a failed allocation among them ("out of memory").
#pragma once

#include <cstdint>

namespace brenvik {

// Codes the picture `pixels` (rows of rowStride(width) bytes, read only) into
// `file` at its current position. Afterwards every code byte is in the file
// and the file stands just past the last one. An empty picture (a width or
// height of 0) has no code: it returns at once, whatever the other extent.
void encodePicture(int file, const std::uint8_t* pixels, int width, int height);

// Decodes the picture whose code starts at the file's current position into
// `pixels` (at least height * rowStride(width) bytes; the row fill bytes, and
// the fourth byte of 32-bit pixels, are left as they were). Returns the file
// position just past the picture's code, the offset at which a following
// code starts (-1 if the platform reports an error there). With a width or
// height of 0 nothing is read and the starting position is returned. A code
// file that ends inside the picture fails with "code file ends inside a
// picture"; it never decodes leftover bytes. Every coefficient takes at least
// one byte, so a file with fewer bytes left than the picture has
// coefficients fails so before anything is allocated or read.
std::int32_t decodePicture(int file, std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
