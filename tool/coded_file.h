// The coded-file container of brenvik-tool: a 24-byte header that makes the
// engine's headerless code stream self-describing, followed by the stream
// exactly as encodePicture writes it.
//
//   offset  size  field
//        0     4  magic "BRVK"
//        4     2  version, 1
//        6     2  bits per pixel of the coded pixel array, 24
//        8     4  width in pixels, signed, > 0
//       12     4  height in rows, signed: negative when the rows were stored
//                 top-down, so that the decoded BMP keeps the original order
//       16     8  length of the code stream in bytes
//       24        the code stream
//
// Integers are little-endian. The file ends with the code stream: a file
// longer or shorter than 24 + the stated length is refused, which catches a
// truncated file before the engine reads any of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

inline constexpr std::uint8_t codedFileMagic[4] = {'B', 'R', 'V', 'K'};
inline constexpr std::uint16_t codedFileVersion = 1;
inline constexpr std::size_t codedFileHeaderSize = 24;
// The engine keeps file offsets and the code length in signed 32 bits.
inline constexpr std::uint64_t largestCodeBytes = INT32_MAX;

struct CodedFileHeader {
  std::uint16_t version = codedFileVersion;
  std::uint16_t bitCount = 24;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t codeBytes = 0;
};

enum class CodedFileError : int {
  none = 0,
  truncatedHeader,
  badMagic,
  unsupportedVersion,
  unsupportedBitCount,
  badWidth,
  badHeight,
  pictureTooLarge,
  codeTooShort,
  codeTooLong,
  truncatedCode,
  trailingBytes,
};

const char* codedFileErrorMessage(CodedFileError error);

void storeCodedFileHeader(const CodedFileHeader& header, std::uint8_t* bytes);

// True when the bytes begin with the container's magic number.
bool hasCodedFileMagic(const std::uint8_t* bytes, std::size_t size);

// Reads and checks the header at the start of `bytes` (at least the first
// codedFileHeaderSize bytes of the file, when it has them) against the whole
// file's length: the fields, the picture size limits of the BMP reader, the
// stated code length against the file, and that length against the fewest and
// most bytes that width x height can take (one to five bytes per coefficient).
CodedFileError parseCodedFileHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                                    CodedFileHeader& header);

// The number of coefficients a width x rows picture is coded with: three
// planes padded to whole 8x8 blocks.
std::uint64_t coefficientCount(std::uint64_t width, std::uint64_t rows);

}  // namespace brenvik
