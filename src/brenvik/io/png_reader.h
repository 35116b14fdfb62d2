// The PNG reader of brenvik::io, on libspng: turns the bytes of a PNG file
// into the 24-bit B,G,R pixel array the engine codes, the same array as the
// bottom-up 24-bit BMP of the same pixels (rows bottom row first, each padded
// to 4 bytes, fill bytes zero).
//
// Supported: every colour type and bit depth PNG has: grey (1, 2, 4, 8 and
// 16 bits), grey with alpha, RGB and RGB with alpha (8 and 16 bits) and
// palette (1, 2, 4 and 8 bits), interlaced or not. Grey becomes B = G = R;
// a 16-bit sample v becomes round(v * 255 / 65535); alpha (an alpha channel
// or a tRNS chunk) is dropped, not composited, and reported in PngInfo.
// Gamma, colour profiles and the other ancillary chunks are not applied.
//
// Refused, each with its reason (PngError): a missing signature, a chunk
// with a wrong CRC, a file cut short, a palette index beyond the palette, and
// whatever else libspng refuses (a broken zlib stream), in libspng's words.
// Pictures wider than the engine codes (67108863 pixels) or whose 24-bit
// array would exceed the limit are refused after the header is read, before
// anything is allocated; rows are kept as they are decoded, so a file that
// claims a huge picture and ends early costs what it holds.
#pragma once

#include <brenvik/io/bmp_reader.h>

#include <cstddef>
#include <cstdint>

namespace brenvik {

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool hasPngSignature(const std::uint8_t* data, std::size_t size);

// The header fields, as found in the IHDR chunk.
struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned bitDepth = 0;
  unsigned colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha
  bool interlaced = false;
  bool hasAlpha = false;  // an alpha channel or a tRNS chunk (read by decodePng only)
};

// The colour type's name as brenvik-tool info and Python's read_info give it:
// "grey", "RGB", "palette", "grey + alpha", "RGB + alpha" ("other" else).
const char* pngColourTypeName(unsigned colourType);

// Why a PNG file was refused: the causes the reader tells apart, and one
// value for any other refusal of libspng's, which carries libspng's own
// reason (libspng has some eighty; naming each would copy its list).
enum class PngError : int {
  none = 0,
  notPng,                     // no PNG signature
  cutShort,                   // the file ends inside a chunk or before IEND
  unreadable,                 // libspng could not read the bytes
  chunkCrcMismatch,           // a chunk's CRC does not match its type and data
  chunkLengthOutOfRange,      // a chunk length over 2^31 - 1
  outOfMemory,                // libspng could not allocate
  pictureTooLarge,            // wider than the engine codes, or over the pixel-byte limit
  paletteIndexBeyondPalette,  // a pixel names no entry of the palette
  refusedByLibspng,           // libspngReason says why
};

// A reader's result: `error`, and for PngError::refusedByLibspng libspng's
// text for its reason (a string that lives as long as the program).
struct PngFailure {
  PngError error = PngError::none;
  const char* libspngReason = nullptr;
};

// "PNG file cut short", "IDAT stream too short" (libspng's reason), ...;
// "no error" for none.
const char* pngErrorMessage(const PngFailure& failure);

// Reads the signature and the IHDR chunk only (its CRC checked).
PngFailure readPngHeader(const std::uint8_t* data, std::size_t size, PngInfo& info,
                         std::uint64_t pixelByteLimit = maxPixelArrayBytes);

// Decodes a PNG file held in memory into `picture` (topDown false), filling
// `info` when given; on an error `picture` is left empty. Every chunk's
// length and CRC is checked up to IEND before anything is decoded, so a cut
// or damaged file gets that reason rather than whatever the damage does to
// the data.
PngFailure decodePng(const std::uint8_t* data, std::size_t size, BmpPicture& picture, PngInfo* info = nullptr,
                     std::uint64_t pixelByteLimit = maxPixelArrayBytes);

}  // namespace brenvik
