// The BMP reader of brenvik::io: turns the bytes of a Windows or OS/2 BMP
// file into the 24-bit B,G,R pixel array the engine codes.
//
// Supported: the 12-byte OS/2 core header and the Windows info headers of 40,
// 52, 56, 108 and 124 bytes; 1, 2, 4 and 8 bits per pixel with a palette,
// uncompressed or (4 and 8 bits) RLE4/RLE8; 16 and 32 bits uncompressed (5-5-5
// and 8-8-8) or with bit fields; 24 bits. Rows come out in the file's storage
// order (bottom row first for an ordinary file, top row first for a top-down
// one), each padded to 4 bytes. An alpha channel is dropped.
//
// Not supported, and refused with their own error: the OS/2 2.x headers of 16
// and 64 bytes, Huffman, JPEG and PNG compression, the alpha-bit-fields form
// of the 40-byte header, top-down RLE.
//
// Every size is checked in 64-bit arithmetic before anything is allocated:
// the headers, masks, palette and pixel array must lie inside the file, an
// RLE stream is checked to the end before the picture is allocated, and the
// 24-bit array handed to the engine may not exceed 2^31 bytes. Garbage is
// never turned into a picture: an RLE stream that runs outside the picture
// (past the padding of a row, which ImageMagick's runs fill) or ends before
// its end mark, a palette index beyond the palette, or a pixel
// array cut short each give their own error; so does an RLE stream whose
// end mark comes before the last row. Fields the reader has no use for
// (bfSize, biSizeImage of an uncompressed picture, the densities, biClrImportant)
// are not examined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

// One code per cause; bmpErrorMessage gives its text.
enum class BmpError : int {
  none = 0,
  truncatedFileHeader,
  badSignature,
  truncatedInfoHeader,
  unsupportedHeaderSize,
  badPlanes,
  badWidth,
  badHeight,
  unsupportedCompression,
  badBitCount,
  compressionBitCountMismatch,
  topDownRle,
  truncatedBitMasks,
  badBitMasks,
  paletteTooLarge,
  truncatedPalette,
  badPixelOffset,
  pictureTooLarge,
  truncatedPixels,
  paletteIndexOutOfRange,
  rleOutsidePicture,
  rleTruncated,
  rleEndsEarly,
};

const char* bmpErrorMessage(BmpError error);

// The largest 24-bit pixel array the reader makes, in bytes.
inline constexpr std::uint64_t maxPixelArrayBytes = std::uint64_t{1} << 31;
// The widest picture the reader makes, the widest the engine codes: it
// keeps width * 32 + 31 (the row stride of a 32-bit picture, in bits) in a
// signed 32-bit int, and ends the process on a wider one.
inline constexpr std::uint64_t maxPictureWidth = (std::uint64_t{INT32_MAX} - 31) / 32;

// The header fields that matter, as found in the file; filled as far as the
// reader got before an error.
struct BmpInfo {
  std::uint64_t fileSize = 0;
  std::uint32_t bfSize = 0;
  std::uint32_t bfOffBits = 0;
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t paletteEntries = 0;                        // entries the reader uses (0 above 8 bits)
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // for 16 and 32 bits
  std::uint64_t rowStride = 0;                             // bytes of one stored row of the uncompressed array
  bool topDown = false;
};

// A picture as the engine takes it: 24-bit B,G,R pixels, rows of
// bgrRowStride(width) bytes in the file's storage order, fill bytes zero.
struct BmpPicture {
  int width = 0;
  int height = 0;        // number of rows, always positive
  bool topDown = false;  // true: the first row in memory is the top row
  std::vector<std::uint8_t> pixels;
};

// Bytes of one 24-bit row, padded to 4 bytes.
inline std::uint64_t bgrRowStride(std::uint64_t width) { return (width * 3 + 3) & ~std::uint64_t{3}; }

// Decodes a BMP file held in memory. On success fills `picture` (and `info`,
// when given) and returns BmpError::none; otherwise returns the cause and
// leaves `picture` empty. `pixelByteLimit` lowers the size limit of the 24-bit
// array (a fuzzer, say, that must stay within its memory budget); an RLE
// stream of a few bytes can describe a picture of that size, mostly skipped.
// Only the headers and the bytes of the pixel array are read: a mapped file
// with a long tail after the picture costs nothing for the tail.
BmpError decodeBmp(const std::uint8_t* data, std::size_t size, BmpPicture& picture, BmpInfo* info = nullptr,
                   std::uint64_t pixelByteLimit = maxPixelArrayBytes);

// Reads and checks the headers (and palette and bit masks) only, as
// decodeBmp does before it looks at a pixel: every error decodeBmp finds
// there, and a pixel array cut short, but not the RLE stream or the palette
// indexes. Fills `info` as far as it got.
BmpError readBmpHeaders(const std::uint8_t* data, std::size_t size, BmpInfo& info,
                        std::uint64_t pixelByteLimit = maxPixelArrayBytes);

}  // namespace brenvik
