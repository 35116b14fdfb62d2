/*
 * Writes and reads the container around a code stream, in a short form and in a longer one that
 * adds coding settings and a checksum. For writing, settingsCodedFileHeader gathers the fields,
 * buildCodedFile sets the stored length and sizes the buffer, and the store functions lay out the
 * bytes. For reading, parseSettingsCodedFile verifies the checksum and then hands over to
 * parseCodedFileHeader, which alone validates the fields of both versions. codingSettingsOf then
 * turns a parsed header back into coding settings. The functions share no state; the byte offsets
 * must agree between the store and parse sides.
 */
#include <brenvik/io/coded_file.h>

#include <brenvik/io/crc32c.h>

#include <brenvik/detail/little_endian.h>
#include <brenvik/io/bmp_reader.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brenvik {

// A value that is none of the three stages also reads "none", so the name does not prove that the
// stage is valid.
const char* entropyStageName(std::uint8_t stage) {
  return stage == zstdEntropyStage ? "zstd" : stage == coefficientEntropyStage ? "ac" : "none";
}

// The switch has no default, so a compiler can warn when a new error lacks its text; the return
// after it serves values outside the enum.
const char* codedFileErrorMessage(CodedFileError error) {
  switch (error) {
    case CodedFileError::none: return "no error";
    case CodedFileError::truncatedHeader: return "file too short for a coded-file header";
    case CodedFileError::badMagic: return "not a brenvik coded file (no 'BRVK' magic)";
    case CodedFileError::unsupportedVersion: return "unsupported coded-file version";
    case CodedFileError::unsupportedBitCount: return "coded picture is not 24 bits per pixel";
    case CodedFileError::badWidth: return "coded width is zero or negative";
    case CodedFileError::badHeight: return "coded height is zero or out of range";
    // 67108863 is maxPictureWidth written out, (2^31 - 1 - 31) / 32, so a change to that limit has
    // to be repeated in this text.
    case CodedFileError::pictureTooLarge:
      return "coded picture too large (over 67108863 pixels wide, or 24-bit pixel array over 2^31 bytes)";
    case CodedFileError::codeTooShort: return "code stream too short for the picture size";
    case CodedFileError::codeTooLong: return "code stream too long for the picture size";
    case CodedFileError::truncatedCode: return "file ends before the end of the code stream";
    case CodedFileError::trailingBytes: return "file has bytes after the end of the code stream";
    case CodedFileError::checksumMismatch: return "checksum mismatch";
    case CodedFileError::fileTooLarge: return "code file over 2^31 - 1 bytes, too large for the decoder";
    case CodedFileError::badSettings:
      return "coded settings are not valid (step not finite and positive, unknown filter or stage, matrix not "
             "finite)";
    case CodedFileError::unknownStage: return "unknown entropy stage in the header";
    case CodedFileError::reservedNotZero: return "reserved header bytes (38 and 39) are not zero";
    case CodedFileError::storedLengthMismatch:
      return "stored stream length differs from the code stream length, and no entropy stage is named";
  }
  return "unknown error";
}

namespace {

// Rounds up to a multiple of 8: 10 gives 17 / 8 * 8 = 16, while 16 stays 16 and 0 stays 0.
std::uint64_t paddedTo8(std::uint64_t n) { return (n + 7) / 8 * 8; }

}  // namespace

void storeSettingsCodedFileHeader(const CodedFileHeader& header, std::span<const std::uint8_t> stored,
                                  std::uint8_t* bytes) {
  // The copy takes its length from the stream itself, so the length field and the checksum always
  // describe the same bytes.
  CodedFileHeader first = header;
  first.codeBytes = stored.size();
  storeSettingsCodedFileHeader(first, crc32c(0, stored.data(), stored.size()), bytes);
}

// Works without the stored bytes, which lets a writer send the stream first and fill in the header
// afterwards. header.codeBytes must be the exact number of bytes storedChecksum covers, or the
// combined checksum will not match the file.
void storeSettingsCodedFileHeader(const CodedFileHeader& header, std::uint32_t storedChecksum, std::uint8_t* bytes) {
  CodedFileHeader first = header;
  first.version = settingsCodedFileVersion;
  storeCodedFileHeader(first, bytes);
  storeLittleEndian(bytes + 24, header.streamBytes, 8);
  std::uint32_t stepBits;
  // Copying the bits keeps the float exact, so a reader gets back the identical step; the matrices
  // below are handled the same way.
  std::memcpy(&stepBits, &header.step, 4);
  storeLittleEndian(bytes + 32, stepBits, 4);
  bytes[36] = header.filter;
  bytes[37] = header.stage;
  storeLittleEndian(bytes + 38, 0, 2);
  for (int k = 0; k < 64; ++k) {
    std::uint32_t forward, inverse;
    std::memcpy(&forward, &header.forward[k], 4);
    std::memcpy(&inverse, &header.inverse[k], 4);
    storeLittleEndian(bytes + 40 + 4 * k, forward, 4);
    storeLittleEndian(bytes + 296 + 4 * k, inverse, 4);
  }
  // Comes after every other field, because it covers bytes 0 to 551 as they now stand. Combining
  // gives the CRC of those bytes followed directly by the stored stream, the same sequence
  // settingsCodedFileChecksum runs over.
  const std::uint32_t crc = crc32cCombine(crc32c(0, bytes, settingsChecksumOffset), storedChecksum, header.codeBytes);
  storeLittleEndian(bytes + settingsChecksumOffset, crc, 4);
}

std::uint32_t settingsCodedFileChecksum(std::span<const std::uint8_t> file) {
  // A file shorter than the checksum offset is summed as far as it goes, so no read passes its
  // end.
  const std::size_t before = std::min(file.size(), settingsChecksumOffset);
  std::uint32_t crc = crc32c(0, file.data(), before);
  // Continues the same CRC after the four checksum bytes, which cannot cover themselves.
  if (file.size() > settingsCodedFileHeaderSize)
    crc = crc32c(crc, file.data() + settingsCodedFileHeaderSize, file.size() - settingsCodedFileHeaderSize);
  return crc;
}

CodedFileError parseSettingsCodedFile(std::span<const std::uint8_t> file, CodedFileHeader& header) {
  if (!hasCodedFileMagic(file.data(), file.size()))
    return file.size() < 4 ? CodedFileError::truncatedHeader : CodedFileError::badMagic;
  // Must precede the checksum test, which loads four bytes at offset 552.
  if (file.size() < settingsCodedFileHeaderSize) return CodedFileError::truncatedHeader;
  if (loadLittleEndian(file.data() + 4, 2) != settingsCodedFileVersion) return CodedFileError::unsupportedVersion;
  if (settingsCodedFileChecksum(file) != loadLittleEndian(file.data() + settingsChecksumOffset, 4))
    return CodedFileError::checksumMismatch;
  return parseCodedFileHeader(file.data(), file.size(), file.size(), header);
}

// A 10 x 10 picture counts as 3 * 16 * 16 = 768 coefficients.
std::uint64_t coefficientCount(std::uint64_t width, std::uint64_t rows) {
  return 3 * paddedTo8(width) * paddedTo8(rows);
}

// Writes header.version as given and serves both versions, whose first 24 bytes have the same
// layout. A negative height goes out as its two's complement bits, which the parser converts back.
void storeCodedFileHeader(const CodedFileHeader& header, std::uint8_t* bytes) {
  std::memcpy(bytes, codedFileMagic, 4);
  storeLittleEndian(bytes + 4, header.version, 2);
  storeLittleEndian(bytes + 6, header.bitCount, 2);
  storeLittleEndian(bytes + 8, static_cast<std::uint32_t>(header.width), 4);
  storeLittleEndian(bytes + 12, static_cast<std::uint32_t>(header.height), 4);
  storeLittleEndian(bytes + 16, header.codeBytes, 8);
}

bool hasCodedFileMagic(const std::uint8_t* bytes, std::size_t size) {
  return size >= 4 && std::memcmp(bytes, codedFileMagic, 4) == 0;
}

// Six bytes suffice, so this can run on a short prefix; true does not mean that the whole header
// is present.
bool isSettingsCodedFile(const std::uint8_t* bytes, std::size_t size) {
  return size >= 6 && hasCodedFileMagic(bytes, size) && loadLittleEndian(bytes + 4, 2) == settingsCodedFileVersion;
}

// The caller must supply at least 24 bytes, as no size is passed to check.
std::uint64_t statedCodeBytes(const std::uint8_t* bytes) { return loadLittleEndian(bytes + 16, 8); }

CodedFileError parseCodedFileHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                                    CodedFileHeader& header) {
  if (!hasCodedFileMagic(bytes, size)) return size < 4 ? CodedFileError::truncatedHeader : CodedFileError::badMagic;
  if (size < codedFileHeaderSize || fileSize < codedFileHeaderSize) return CodedFileError::truncatedHeader;
  // From here on an error leaves the fields read so far in the header; the earlier returns leave
  // it untouched.
  header = CodedFileHeader{};
  header.version = static_cast<std::uint16_t>(loadLittleEndian(bytes + 4, 2));
  header.bitCount = static_cast<std::uint16_t>(loadLittleEndian(bytes + 6, 2));
  header.width = static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLittleEndian(bytes + 8, 4)));
  header.height = static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLittleEndian(bytes + 12, 4)));
  header.codeBytes = statedCodeBytes(bytes);
  if (header.version != codedFileVersion && header.version != settingsCodedFileVersion)
    return CodedFileError::unsupportedVersion;
  const bool settings = header.version == settingsCodedFileVersion;
  const std::size_t headerSize = settings ? settingsCodedFileHeaderSize : codedFileHeaderSize;
  if (size < headerSize || fileSize < headerSize) return CodedFileError::truncatedHeader;
  // Version 1 has a single length, so copying it lets the range checks below serve both versions.
  header.streamBytes = header.codeBytes;
  if (settings) {
    header.streamBytes = loadLittleEndian(bytes + 24, 8);
    const auto stepBits = static_cast<std::uint32_t>(loadLittleEndian(bytes + 32, 4));
    std::memcpy(&header.step, &stepBits, 4);
    header.filter = bytes[36];
    header.stage = bytes[37];
    for (int k = 0; k < 64; ++k) {
      const auto forward = static_cast<std::uint32_t>(loadLittleEndian(bytes + 40 + 4 * k, 4));
      const auto inverse = static_cast<std::uint32_t>(loadLittleEndian(bytes + 296 + 4 * k, 4));
      std::memcpy(&header.forward[k], &forward, 4);
      std::memcpy(&header.inverse[k], &inverse, 4);
    }
    header.checksum = static_cast<std::uint32_t>(loadLittleEndian(bytes + settingsChecksumOffset, 4));
    // The comparison with zero also refuses a negative step, and the filter limit keeps unknown
    // codes from reaching filterOfCode.
    bool valid = std::isfinite(header.step) && header.step > 0 && header.filter <= 2;
    for (int k = 0; k < 64; ++k) valid = valid && std::isfinite(header.forward[k]) && std::isfinite(header.inverse[k]);
    if (!valid) return CodedFileError::badSettings;
    if (header.stage > coefficientEntropyStage) return CodedFileError::unknownStage;
    if (loadLittleEndian(bytes + 38, 2) != 0) return CodedFileError::reservedNotZero;
  }
  if (header.bitCount != 24) return CodedFileError::unsupportedBitCount;
  if (header.width <= 0) return CodedFileError::badWidth;
  // INT32_MIN is refused because its row count, 2^31, does not fit a signed 32-bit int.
  if (header.height == 0 || header.height == INT32_MIN) return CodedFileError::badHeight;
  const auto width = static_cast<std::uint64_t>(header.width);
  const auto rows = static_cast<std::uint64_t>(header.height < 0 ? -std::int64_t{header.height} : header.height);
  // Dividing the limit avoids a product that could overflow, and the stride is at least 4 here
  // since width is positive. At width 10 the stride is 32, allowing 2^31 / 32 = 67108864 rows.
  if (width > maxPictureWidth || rows > maxPixelArrayBytes / bgrRowStride(width))
    return CodedFileError::pictureTooLarge;
  const std::uint64_t coefficients = coefficientCount(width, rows);
  // The bounds apply to the unpacked length, since a compressed stream may be shorter. An 8 x 8
  // picture has 192 coefficients and so accepts 192 to 960 bytes.
  if (header.streamBytes < coefficients) return CodedFileError::codeTooShort;
  if (header.streamBytes > 5 * coefficients) return CodedFileError::codeTooLong;
  // Uncompressed, the stored stream is the code stream.
  if (header.stage == 0 && header.codeBytes != header.streamBytes) return CodedFileError::storedLengthMismatch;
  // Cannot wrap, as the file was found to hold its header above; adding headerSize to the stated
  // length instead could overflow for a huge value.
  const std::uint64_t available = fileSize - headerSize;
  if (available < header.codeBytes) return CodedFileError::truncatedCode;
  if (available > header.codeBytes) return CodedFileError::trailingBytes;
  return CodedFileError::none;
}

namespace {

// The edge filter's code at offset 36.
std::uint8_t filterCode(EdgeFilter filter) {
  switch (filter) {
    case EdgeFilter::blockEdges: return 0;
    case EdgeFilter::innerBlockEdges: return 1;
    case EdgeFilter::none: return 2;
  }
  return 0;
}

// Inverse of filterCode for 0, 1 and 2; any other code falls back to blockEdges, so validation has
// to happen in the parser.
EdgeFilter filterOfCode(std::uint8_t code) {
  return code == 1 ? EdgeFilter::innerBlockEdges : code == 2 ? EdgeFilter::none : EdgeFilter::blockEdges;
}

}  // namespace

// `stored` must not point into `file`, which is cleared and resized before the stream is copied.
CodedFileError buildCodedFile(const CodedFileHeader& header, std::span<const std::uint8_t> stored,
                              std::vector<std::uint8_t>& file) {
  const bool settings = header.version == settingsCodedFileVersion;
  const std::size_t headerSize = settings ? settingsCodedFileHeaderSize : codedFileHeaderSize;
  file.clear();
  // The header counts towards the limit: version 2 leaves 2147483647 - 556 = 2147483091 bytes for
  // the stream.
  if (stored.size() > largestCodeBytes - headerSize) return CodedFileError::fileTooLarge;
  file.resize(headerSize + stored.size());
  CodedFileHeader h = header;
  h.codeBytes = stored.size();
  if (settings)
    storeSettingsCodedFileHeader(h, stored, file.data());
  else
    storeCodedFileHeader(h, file.data());
  std::copy(stored.begin(), stored.end(), file.begin() + static_cast<std::ptrdiff_t>(headerSize));
  return CodedFileError::none;
}

// codeBytes stays 0 here, because the stored length is known only after the entropy stage;
// buildCodedFile fills it in. `rows` is the positive row count, and the sign of the height carries
// topDown.
CodedFileHeader settingsCodedFileHeader(const CodingSettings& settings, int width, int rows, bool topDown,
                                        std::uint64_t streamBytes, std::uint8_t stage) {
  CodedFileHeader header;
  header.version = settingsCodedFileVersion;
  header.width = width;
  header.height = topDown ? -rows : rows;
  header.streamBytes = streamBytes;
  header.step = settings.step;
  header.filter = filterCode(settings.filter);
  header.stage = stage;
  header.forward = settings.forward;
  header.inverse = settings.inverse;
  return header;
}

CodingSettings codingSettingsOf(const CodedFileHeader& header) {
  // A version 1 header holds only default values in its settings fields, so they are not used.
  if (header.version != settingsCodedFileVersion) return rdctCodingSettings();
  CodingSettings settings;
  settings.forward = header.forward;
  settings.inverse = header.inverse;
  settings.step = header.step;
  settings.filter = filterOfCode(header.filter);
  return settings;
}

}  // namespace brenvik
