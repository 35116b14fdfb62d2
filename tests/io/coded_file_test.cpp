/*
 * Checks the CRC-32C functions and the 24-byte header of a coded file. The checksum tests compare
 * independent routes to one value: whole against combined pieces, and the processor instruction
 * against the tables. The header tests store a header into bytes, then compare, alter or parse
 * those bytes, so writer and parser are held to one layout. Parsing also takes the file's full
 * size as a number, which lets the tests state sizes without building the code that would follow
 * the header.
 */
#include <brenvik/io/coded_file.h>
#include <brenvik/io/crc32c.h>
#include <brenvik/io/detail/crc32c_paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace brenvik::testing {
namespace {

// The store function gets a bare pointer and no length, so the buffer must have its full
// codedFileHeaderSize bytes beforehand.
std::vector<std::uint8_t> headerBytes(const CodedFileHeader& h) {
  std::vector<std::uint8_t> bytes(codedFileHeaderSize);
  storeCodedFileHeader(h, bytes.data());
  return bytes;
}

TEST(Crc32c, CombiningTwoPiecesIsTheChecksumOfBoth) {
  // The check value, then every split of a 600-byte run (lengths of 0, 1,
  // 8 and more, odd and even powers of two).
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32c(0, digits, 9), 0xE3069283u);
  std::vector<std::uint8_t> bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const std::uint32_t whole = crc32c(0, bytes.data(), bytes.size());
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    const std::uint32_t a = crc32c(0, bytes.data(), split);
    const std::uint32_t b = crc32c(0, bytes.data() + split, bytes.size() - split);
    // Combining needs the length of the second piece only. At split 0 the first piece is empty and
    // at 600 the second is, so both empty ends are covered.
    ASSERT_EQ(crc32cCombine(a, b, bytes.size() - split), whole) << split;
  }
}

TEST(Crc32c, TheInstructionGivesTheTablesChecksum) {
  if (!crc32cInstructionUsable()) GTEST_SKIP() << "no SSE4.2 crc32 instruction";
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32cByInstruction(0, digits, 9), 0xE3069283u);
  // Every length from 0 to 300 at every offset from 0 to 7, from two
  // starting values, and a megabyte.
  std::vector<std::uint8_t> bytes(1 << 20);
  std::uint32_t x = 12345;
  // The multiplication wraps modulo 2^32, and the top byte is taken because the low bits of such a
  // generator repeat after short periods.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // Eight offsets cover every alignment to an 8-byte word. The nonzero start checks going on from
  // an earlier checksum.
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t size = 0; size <= 300; ++size)
      for (const std::uint32_t start : {0u, 0x9ABCDEF0u})
        ASSERT_EQ(crc32cByInstruction(start, bytes.data() + offset, size),
                  crc32cByTables(start, bytes.data() + offset, size))
            << offset << " " << size;
  EXPECT_EQ(crc32cByInstruction(0, bytes.data(), bytes.size()), crc32cByTables(0, bytes.data(), bytes.size()));
}

TEST(CodedFile, HeaderLayout) {
  CodedFileHeader h;
  h.width = 10;
  // A negative height must survive the round trip: -5 is stored in two's complement, low byte
  // first, as fb ff ff ff. Likewise 384 is 0x180, stored as 80 01 and six zeros.
  h.height = -5;
  h.codeBytes = 384;
  EXPECT_EQ(headerBytes(h), (std::vector<std::uint8_t>{'B',  'R',  'V',  'K',  1,    0, 24, 0, 10, 0, 0, 0,
                                                       0xfb, 0xff, 0xff, 0xff, 0x80, 1, 0,  0, 0,  0, 0, 0}));
  CodedFileHeader back;
  const auto bytes = headerBytes(h);
  // The file size given has to equal header plus code, here 24 + 384 = 408.
  ASSERT_EQ(parseCodedFileHeader(bytes.data(), bytes.size(), 24 + 384, back), CodedFileError::none);
  EXPECT_EQ(back.width, 10);
  EXPECT_EQ(back.height, -5);
  EXPECT_EQ(back.codeBytes, 384u);
  // A 10x5 picture: three planes of 16x8 coefficients.
  EXPECT_EQ(coefficientCount(10, 5), 384u);
}

TEST(CodedFile, VersionAndStatedLengthAsTheyStand) {
  CodedFileHeader h;
  h.width = 10;
  h.height = 5;
  // All eight bytes differ and the top bit is set, so a swapped, dropped or sign-extended byte
  // would show.
  h.codeBytes = 0x80F1E2D3C4B5A697;  // far too long: not checked here
  std::vector<std::uint8_t> bytes = headerBytes(h);
  EXPECT_EQ(statedCodeBytes(bytes.data()), 0x80F1E2D3C4B5A697u);
  EXPECT_FALSE(isSettingsCodedFile(bytes.data(), bytes.size()));
  bytes[4] = 2;
  EXPECT_TRUE(isSettingsCodedFile(bytes.data(), bytes.size()));
  // Six bytes are enough: four of magic and two of version.
  EXPECT_TRUE(isSettingsCodedFile(bytes.data(), 6));
  EXPECT_FALSE(isSettingsCodedFile(bytes.data(), 5));  // the version is not all there
  bytes[5] = 1;                                        // version 258
  EXPECT_FALSE(isSettingsCodedFile(bytes.data(), bytes.size()));
  // Back to version 2, so that the magic alone decides the next check.
  bytes[5] = 0;
  bytes[0] = 'b';
  EXPECT_FALSE(isSettingsCodedFile(bytes.data(), bytes.size()));
}

TEST(CodedFile, RefusedHeaders) {
  CodedFileHeader good;
  good.width = 10;
  good.height = 5;
  // A 10x5 picture has 384 coefficients, so 400 lies within the accepted 384 to 1920 bytes, and
  // the matching file size is 424.
  good.codeBytes = 400;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t fileSize;
    CodedFileError error;
  };
  // Each change starts from a fresh copy of the good header, so cases cannot affect one another.
  const auto with = [&](auto change) {
    CodedFileHeader h = good;
    change(h);
    return headerBytes(h);
  };
  const std::vector<std::uint8_t> whole = headerBytes(good);
  const std::vector<std::uint8_t> half(whole.begin(), whole.begin() + 12);
  std::vector<std::uint8_t> badMagic = whole;
  badMagic[3] = 'X';
  const std::vector<Case> cases = {
      {"empty", {}, 0, CodedFileError::truncatedHeader},
      {"half a header", half, 12, CodedFileError::truncatedHeader},
      {"a BMP", {'B', 'M', 0, 0, 0, 0}, 6, CodedFileError::badMagic},
      {"bad magic", badMagic, 424, CodedFileError::badMagic},
      {"version 3", with([](CodedFileHeader& h) { h.version = 3; }), 424, CodedFileError::unsupportedVersion},
      // Version 2 has a header of 556 bytes.
      {"version 2 cut to 24 bytes", with([](CodedFileHeader& h) { h.version = 2; }), 424,
       CodedFileError::truncatedHeader},
      {"32 bits", with([](CodedFileHeader& h) { h.bitCount = 32; }), 424, CodedFileError::unsupportedBitCount},
      {"width 0", with([](CodedFileHeader& h) { h.width = 0; }), 424, CodedFileError::badWidth},
      {"width negative", with([](CodedFileHeader& h) { h.width = -10; }), 424, CodedFileError::badWidth},
      {"height 0", with([](CodedFileHeader& h) { h.height = 0; }), 424, CodedFileError::badHeight},
      {"height -2^31", with([](CodedFileHeader& h) { h.height = INT32_MIN; }), 424, CodedFileError::badHeight},
      {"over 2^31 bytes", with([](CodedFileHeader& h) {
         // At three bytes a pixel this is 2147549184 bytes, 65536 over 2^31; one row fewer would
         // be under it. The code length stays 400, far too short for such a picture, so the size
         // has to be refused first.
         h.width = 32768;
         h.height = 21846;
       }),
       424, CodedFileError::pictureTooLarge},
      {"fewer bytes than coefficients", with([](CodedFileHeader& h) { h.codeBytes = 383; }), 24 + 383,
       CodedFileError::codeTooShort},
      {"more than 5 bytes a coefficient", with([](CodedFileHeader& h) { h.codeBytes = 5 * 384 + 1; }), 24 + 5 * 384 + 1,
       CodedFileError::codeTooLong},
      {"file cut short", whole, 423, CodedFileError::truncatedCode},
      {"file with a tail", whole, 425, CodedFileError::trailingBytes},
      {"good", whole, 424, CodedFileError::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodedFileHeader h;
    // Where a header breaks several rules, the error also fixes the order of checks: the six-byte
    // BMP is reported for its magic, not its length. A mismatch doesn't stop the remaining cases.
    EXPECT_EQ(parseCodedFileHeader(c.bytes.data(), c.bytes.size(), c.fileSize, h), c.error);
  }
}

}  // namespace
}  // namespace brenvik::testing
