// The coded-file container of brenvik::io: a 24-byte header that makes the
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
//
// Version 2 holds the coding settings (any block transform, quantizer step,
// edge filter, and whether the stream went through the zstd stage) and a
// CRC-32C of the whole file. The first 24 bytes are those of version 1, the
// length at 16 being that of the stored stream (the zstd frame, when
// compressed):
//
//   offset  size  field
//       24     8  length of the code stream in bytes (after undoing zstd)
//       32     4  quantizer step, IEEE single-precision bits, finite, > 0
//       36     1  edge filter: 0 block edges, 1 inner block edges only, 2 none
//       37     1  entropy stage: 0 none (the stored stream is the code
//                 stream), 1 zstd (one zstd frame of the code stream), 2 ac
//                 (the coefficient stage of coefficient_coding/
//                 coefficient_stage.h: the coefficients arithmetic-coded)
//       38     2  zero
//       40   256  forward block matrix, 64 floats, row by row
//      296   256  inverse block matrix
//      552     4  CRC-32C of every byte of the file but these four
//      556        the stored stream
//
// The checksum is checked before anything else is read from the file, so a
// damaged byte anywhere (a cut or grown file included) is "checksum
// mismatch". brenvik-tool writes version 1, byte for byte as before, unless
// a coding setting (or --checksum) is given.
#pragma once

#include <brenvik/coder/coding.h>
#include <brenvik/transform/block_matrix.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brenvik {

inline constexpr std::uint8_t codedFileMagic[4] = {'B', 'R', 'V', 'K'};
inline constexpr std::uint16_t codedFileVersion = 1;
inline constexpr std::size_t codedFileHeaderSize = 24;
inline constexpr std::uint16_t settingsCodedFileVersion = 2;
inline constexpr std::size_t settingsCodedFileHeaderSize = 556;
inline constexpr std::size_t settingsChecksumOffset = 552;
// The engine keeps file offsets and the code length in signed 32 bits.
inline constexpr std::uint64_t largestCodeBytes = INT32_MAX;

struct CodedFileHeader {
  std::uint16_t version = codedFileVersion;
  std::uint16_t bitCount = 24;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t codeBytes = 0;  // version 2: the stored stream
  // Version 2 only.
  std::uint64_t streamBytes = 0;  // the code stream after undoing the zstd stage
  float step = 1.0f;
  std::uint8_t filter = 0;  // 0 block edges, 1 inner block edges, 2 none
  std::uint8_t stage = 0;   // 0 none, 1 zstd, 2 ac (the entropyStage values)
  BlockMatrix forward{};
  BlockMatrix inverse{};
  std::uint32_t checksum = 0;
};

// The entropy stages of version 2, by their number at offset 37.
inline constexpr std::uint8_t noEntropyStage = 0;
inline constexpr std::uint8_t zstdEntropyStage = 1;
inline constexpr std::uint8_t coefficientEntropyStage = 2;

// "none", "zstd" or "ac": the names that encode --entropy and info use.
const char* entropyStageName(std::uint8_t stage);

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
  checksumMismatch,
  badSettings,
  unknownStage,          // version 2: an entropy stage value no decoder knows
  reservedNotZero,       // version 2: bytes 38 and 39
  storedLengthMismatch,  // version 2 without a stage: the two lengths differ
  fileTooLarge,          // a file being made: over largestCodeBytes
};

const char* codedFileErrorMessage(CodedFileError error);

void storeCodedFileHeader(const CodedFileHeader& header, std::uint8_t* bytes);

// True when the bytes begin with the container's magic number.
bool hasCodedFileMagic(const std::uint8_t* bytes, std::size_t size);

// True when the bytes begin with the magic number and version 2: such a file
// has its checksum checked first, and a settingsCodedFileHeaderSize header.
bool isSettingsCodedFile(const std::uint8_t* bytes, std::size_t size);

// The length at offset 16 (the code stream's, or version 2's stored stream's)
// of a header's first codedFileHeaderSize bytes, as it stands, unchecked.
std::uint64_t statedCodeBytes(const std::uint8_t* bytes);

// Reads and checks the header at the start of `bytes` (at least the first
// codedFileHeaderSize bytes of the file, settingsCodedFileHeaderSize for
// version 2, when it has them) against the whole file's length: the fields,
// the picture size limits of the BMP reader, the stated code length against
// the file, and that length against the fewest and most bytes that width x
// height can take (one to five bytes per coefficient). Version 2's settings
// must be valid; its checksum is not looked at here.
CodedFileError parseCodedFileHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                                    CodedFileHeader& header);

// Version 2: the header of `header` (its version, size, settings) with the
// stored stream `stored`, checksum included: settingsCodedFileHeaderSize
// bytes at `bytes`. header.codeBytes must be stored.size().
void storeSettingsCodedFileHeader(const CodedFileHeader& header, std::span<const std::uint8_t> stored,
                                  std::uint8_t* bytes);

// The same for a stored stream written before its header, of
// header.codeBytes bytes whose CRC-32C (crc32c from 0) is `storedChecksum`.
void storeSettingsCodedFileHeader(const CodedFileHeader& header, std::uint32_t storedChecksum, std::uint8_t* bytes);

// The CRC-32C a version 2 file holds: of all its bytes but the checksum.
std::uint32_t settingsCodedFileChecksum(std::span<const std::uint8_t> file);

// Version 2, the whole file in `file`: the checksum first, then the header
// as parseCodedFileHeader checks it.
CodedFileError parseSettingsCodedFile(std::span<const std::uint8_t> file, CodedFileHeader& header);

// The container of a coded picture, made in one place for every writer:
// version 1 (header.version 1: the engine's own coding, `stored` the code
// stream) or version 2 (the settings of `header`, its checksum computed
// here), header.codeBytes set from stored.size(). fileTooLarge, `file`
// left empty, when the file would be over largestCodeBytes.
CodedFileError buildCodedFile(const CodedFileHeader& header, std::span<const std::uint8_t> stored,
                              std::vector<std::uint8_t>& file);

// The version 2 header of a picture of width x rows (topDown: rows stored
// top first) coded with `settings` into a code stream of streamBytes bytes,
// stored through `stage`.
CodedFileHeader settingsCodedFileHeader(const CodingSettings& settings, int width, int rows, bool topDown,
                                        std::uint64_t streamBytes, std::uint8_t stage);

// The coding settings a header holds: version 2's, or version 1's
// rdctCodingSettings(). The filter's code (offset 36) maps to EdgeFilter
// here and in settingsCodedFileHeader only.
CodingSettings codingSettingsOf(const CodedFileHeader& header);

// The number of coefficients a width x rows picture is coded with: three
// planes padded to whole 8x8 blocks.
std::uint64_t coefficientCount(std::uint64_t width, std::uint64_t rows);

}  // namespace brenvik
