// One input of each fuzz target, as a plain function: the libFuzzer targets
// in this folder call them, and the regression test of the normal suite runs
// every kept finding (tests/data/crashers/<target>/) through the same
// function, so a finding is replayed exactly as the fuzzer saw it.
//
// A runner returns normally when the input was handled (read, decoded, or
// refused) and the checks below held. An engine failure goes through
// reportFailure: it ends the process with status 1 in the default failure
// mode and throws brenvik::Failure in the throwing mode, which the fuzz
// targets select. A broken check aborts, which both the fuzzer and the
// regression test count as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik::fuzz {

// Target "headers": the whole input is a BMP file given to
// readPictureHeaders. Checks that pictureHeaders then holds the input's first
// 54 bytes, with zeros where the input was shorter.
void runHeadersInput(const std::uint8_t* data, std::size_t size);

// Target "decode": a code file decoded with decodePicture from an in-memory
// file. Layout of the input:
//   byte 0  width  = byte % 65   (0 to 64)
//   byte 1  height = byte % 65
//   byte 2  biBitCount: 24 when below 0xC0, else byte & 0x3F (0 to 63), so
//           the other depths, which the decoder must refuse, are tried too
//   byte 3  start: the file is positioned at min(byte, code bytes) before
//           decoding, as for a code that follows other data
//   rest    the code file
// Inputs shorter than 4 bytes are ignored. Checks that a completed decode
// returns a position between the start and the end of the file, that the
// file stands there, and that the row fill bytes of the pixel array (and the
// fourth byte of 32-bit pixels) are untouched.
void runDecodeInput(const std::uint8_t* data, std::size_t size);

// Target "roundtrip": a picture coded with encodePicture and decoded back,
// twice into one in-memory file. Layout of the input:
//   byte 0  width  = byte % 65   (0 to 64)
//   byte 1  height = byte % 65
//   byte 2  biBitCount 24 when below 0x80, else 32
//   rest    the pixel bytes, repeated as often as needed to fill the pixel
//           array (zeros when there are none)
// Inputs shorter than 3 bytes are ignored. Every picture can be coded, so
// here an engine failure is a finding too. Checks that the second code
// repeats the first byte for byte, that the two decodes end exactly where
// the two codes end, and that the decoder leaves the row fill bytes (and the
// fourth byte of 32-bit pixels) untouched.
void runRoundtripInput(const std::uint8_t* data, std::size_t size);

// Target "bmp_reader": the whole input is a BMP file given to brenvik::io's
// reader (decodeBmp). Checks that a picture it accepts has positive sizes and
// exactly bgrRowStride(width) * height bytes with zero fill bytes, and that a
// refusal leaves the picture empty. Inputs whose headers claim a 24-bit
// array between 16 MiB and 2 GiB are skipped: the reader may rightly make
// such a picture from a few RLE bytes, which says nothing and costs seconds.
// Claims beyond 2 GiB are run: the reader must refuse them before it
// allocates anything.
void runBmpReaderInput(const std::uint8_t* data, std::size_t size);

// Target "png_reader": the whole input is a PNG file given to brenvik::io's
// reader (decodePng), with the 24-bit array limited to 16 MiB so that a
// claimed huge picture is refused after its header. Checks that a picture it
// accepts has the header's sizes, exactly bgrRowStride(width) * height bytes
// with zero fill bytes and the bottom-up order, and that a refusal leaves
// the picture empty; readPngHeader must agree with decodePng on the header.
void runPngReaderInput(const std::uint8_t* data, std::size_t size);

// Target "claimed_size": a picture size claimed up to 2^31 - 1 each way,
// with a tiny body. Layout of the input:
//   bytes 0-3  width, little-endian, the top bit dropped (0 to 2^31 - 1)
//   bytes 4-7  height, the same
//   byte 8     bit 0 set: encode, clear: decode; bit 1 set: through the
//              coding-settings memory entries (RDCT settings) instead of
//              encodePicture and decodePicture
//   rest       the body: for decode the code file; for encode the pixel
//              bytes, repeated to fill the pixel array
// Inputs shorter than 9 bytes are ignored. Decoding: a code with fewer bytes
// than the claimed picture has coefficients must fail with "code file ends
// inside a picture" (or a refusal of the size) before it touches the pixel
// array, for which it gets none; an empty picture (width or height 0)
// returns its starting position at once. Encoding: an empty picture of any
// extent writes nothing and returns at once without a pixel array; other
// pictures are coded only when their pixel array has at most 64 KiB. The
// fuzzer runs it under a small limit on any one allocation.
void runClaimedSizeInput(const std::uint8_t* data, std::size_t size);

// Target "container": the whole input is a coded file given to brenvik-tool's
// decoder of the container's version 2 (decodeSettingsFile), with at most
// 2^16 pixels; an input long enough to hold the checksum gets its right
// CRC-32C first. Checks that a picture it decodes is within the limit and
// has exactly bgrRowStride(width) * height bytes with zero fill bytes;
// refusals (ToolError) are
// the expected end of most inputs. Built with brenvik-tool only.
void runContainerInput(const std::uint8_t* data, std::size_t size);

// Target "coefficient_stage": the coefficient stage (coefficient_stage.h)
// decoded from arbitrary bytes: damaged, cut, with huge claimed counts.
// Layout of the input:
//   bytes 0-1  width  = little-endian value % 257 (0 to 256)
//   bytes 2-3  height = little-endian value % 257
//   rest       the stage
// Inputs shorter than 4 bytes are ignored. Checks that a stage that decodes
// gives the stream length its header claims, and that the decoded code
// stream goes through the stage and back unchanged.
void runCoefficientStageInput(const std::uint8_t* data, std::size_t size);

// Target "zstd_stage": the zstd stage's expansion (zstd_stage.h) of a frame
// with the claims a container makes, for pictures up to 1024 x 1024.
// Layout of the input:
//   bytes 0-1   width  = little-endian value % 1025
//   bytes 2-3   height = little-endian value % 1025
//   byte 4      bit 0 set: the rest is a code stream that the target makes a
//               whole frame of (zstd level 1), so that the expansion itself
//               is reached; bit 1 set (or a frame that records no length):
//               the stream length claimed is bytes 5-12, else the frame's own
//   bytes 5-12  the claimed stream length, little-endian (up to 2^64 - 1)
//   rest        the frame (or the code stream)
// Inputs shorter than 13 bytes are ignored. Checks that an expansion that
// succeeds gives exactly the claimed length, never more than five bytes a
// coefficient, and the code stream itself when the target made the frame.
// The fuzzer runs it under a small limit on any one allocation, so that an
// expansion that goes on past what the picture's code can take is a finding.
void runZstdStageInput(const std::uint8_t* data, std::size_t size);

// Target "stream_reader": brenvik-tool's readers of streams, given the input
// through a pipe on standard input by a writer thread, in pieces (so that
// they get short reads). Layout of the input:
//   byte 0  the reader: 0 a picture (loadPicture), 1 the headers as info
//           reads them (readStreamTo to streamHeaderBytes, then
//           streamPictureInfo), 2 the stream kept in an anonymous file up to
//           a limit (copyStream)
//   byte 1  the writer's piece size, 1 + byte (1 to 256 bytes)
//   byte 2  reader 0: the pixel limit, byte * byte * 16 + 1; reader 2: the
//           limit, (byte * 977) % (stream bytes + 1)
//   rest    the stream
// Inputs shorter than 3 bytes are ignored. Checks that a picture read from
// the pipe is within the limit, has a well-formed pixel array and is the
// picture the same bytes give from memory (when they give one); that the
// headers read are exactly the stream's first bytes and the end seen where
// the stream ends; and that the kept file holds exactly the stream's first
// bytes up to the limit. Built with brenvik-tool only.
void runStreamReaderInput(const std::uint8_t* data, std::size_t size);

}  // namespace brenvik::fuzz
