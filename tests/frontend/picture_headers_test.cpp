// PictureHeaders: the packed little-endian layout, the header reading with its
// short reads and read errors, and the two derived quantities.
#include <brenvik/frontend/picture_headers.h>

#include "support/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace brenvik {
namespace {

using testing::readFileBytes;
using testing::ScratchDir;
using testing::writeFileBytes;

// Saves the process-wide record and puts it back, so tests do not leak state.
class PictureHeadersTest : public ::testing::Test {
 protected:
  // A raw copy of the whole record keeps all its bytes, whatever a test writes. GoogleTest calls
  // TearDown even after a failed ASSERT has left the test body early, so the record is still put
  // back.
  void SetUp() override { std::memcpy(&saved_, &pictureHeaders, sizeof saved_); }
  void TearDown() override { std::memcpy(&pictureHeaders, &saved_, sizeof saved_); }
  // Takes the bytes in memory order, so a comparison covers all of both headers, including fields
  // no test names.
  static std::vector<std::uint8_t> recordBytes() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&pictureHeaders);
    return {p, p + sizeof(PictureHeaders)};
  }
  static void setBitCount(std::uint16_t bitCount) { pictureHeaders.infoHeader.biBitCount = bitCount; }

 private:
  PictureHeaders saved_;
};

TEST_F(PictureHeadersTest, FieldsStandAtTheirFileOffsets) {
  // Offset 14 holds only because the record is packed: with natural alignment the 32-bit fields
  // would push the info header to 16.
  EXPECT_EQ(offsetof(PictureHeaders, infoHeader), 14u);
  EXPECT_EQ(offsetof(BitmapFileHeader, bfOffBits), 10u);
  EXPECT_EQ(offsetof(BitmapInfoHeader, biWidth), 4u);
  EXPECT_EQ(offsetof(BitmapInfoHeader, biHeight), 8u);
  EXPECT_EQ(offsetof(BitmapInfoHeader, biBitCount), 14u);
  EXPECT_EQ(offsetof(BitmapInfoHeader, biClrImportant), 36u);
}

TEST_F(PictureHeadersTest, ReadsBothHeadersByteForByte) {
  ScratchDir dir;
  std::vector<std::uint8_t> bytes(70);
  // The byte at offset i holds i + 1, so each expected value below spells out its own position.
  // biWidth starts at 14 + 4 = 18, so its lowest byte is 19 = 0x13 and the little-endian value is
  // 0x16151413. The 16 bytes after the headers would expose a read that goes too far.
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  writeFileBytes(dir.file("h.bmp"), bytes);
  const int file = ::open(dir.file("h.bmp").c_str(), O_RDONLY);
  ASSERT_NE(file, -1);
  readPictureHeaders(file);
  EXPECT_EQ(::lseek(file, 0, SEEK_CUR), 54) << "reads exactly the two headers";
  ::close(file);

  EXPECT_EQ(recordBytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 54));
  EXPECT_EQ(pictureHeaders.fileHeader.bfType, 0x0201);
  EXPECT_EQ(pictureHeaders.fileHeader.bfSize, 0x06050403u);
  EXPECT_EQ(pictureHeaders.fileHeader.bfOffBits, 0x0E0D0C0Bu);
  EXPECT_EQ(pictureHeaders.infoHeader.biSize, 0x1211100Fu);
  EXPECT_EQ(pictureHeaders.infoHeader.biWidth, 0x16151413);
  EXPECT_EQ(pictureHeaders.infoHeader.biHeight, 0x1A191817);
  EXPECT_EQ(pictureHeaders.infoHeader.biBitCount, 0x1E1D);
  EXPECT_EQ(pictureHeaders.infoHeader.biClrImportant, 0x36353433u);
}

TEST_F(PictureHeadersTest, ShortFileLeavesTheUnreadBytesAsTheyWere) {
  ScratchDir dir;
  const std::vector<std::uint8_t> bytes(20, 0x11);
  writeFileBytes(dir.file("short.bmp"), bytes);
  // 0xAA is neither zero nor the file's 0x11, so clearing the record or filling its tail would
  // both show. The 20 bytes end inside biWidth: 14 for the file header, 4 for biSize and 2 of the
  // width.
  std::memset(&pictureHeaders, 0xAA, sizeof pictureHeaders);
  const int file = ::open(dir.file("short.bmp").c_str(), O_RDONLY);
  ASSERT_NE(file, -1);
  readPictureHeaders(file);
  ::close(file);
  std::vector<std::uint8_t> expected(54, 0xAA);
  std::fill(expected.begin(), expected.begin() + 20, 0x11);
  EXPECT_EQ(recordBytes(), expected);
}

// Runs readPictureHeaders in a child process with standard output going to
// `outPath`, reading from `file`.
void readHeadersWithOutputTo(int file, const std::string& outPath) {
  // Text still buffered from the parent must go to the old output before descriptor 1 is
  // redirected, or it would end up in `outPath` ahead of the message.
  std::fflush(stdout);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  readPictureHeaders(file);
  // Reached only if the read returns normally. _Exit does not flush stdio, hence the explicit
  // flush, and status 0 then fails the caller's expectation of 1.
  std::fflush(stdout);
  std::_Exit(0);
}

TEST_F(PictureHeadersTest, ReadErrorsEndTheProcessWithTheirMessage) {
  ScratchDir dir;
  const std::string outPath = dir.file("out");

  // Reading a directory fails at once.
  const int directory = ::open(dir.path.c_str(), O_RDONLY);
  ASSERT_NE(directory, -1);
  // EXPECT_EXIT matches its pattern against standard error only, so the pattern stays empty and
  // the message is checked through the file.
  EXPECT_EXIT(readHeadersWithOutputTo(directory, outPath), ::testing::ExitedWithCode(1), "");
  ::close(directory);
  const std::vector<std::uint8_t> first = readFileBytes(outPath);
  EXPECT_EQ(std::string(first.begin(), first.end()), "Read BITMAPFILEHEADER Failed.\n");

  // An empty non-blocking pipe fails its read (EAGAIN) once the 14 bytes that
  // were in it have been read.
  int pipeEnds[2];
  // The write end stays open during the read, because closing it would turn the error into an
  // ordinary end of input. Without O_NONBLOCK the read would wait forever.
  ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
  ASSERT_EQ(::write(pipeEnds[1], "BM345678901234", 14), 14);
  EXPECT_EXIT(readHeadersWithOutputTo(pipeEnds[0], outPath), ::testing::ExitedWithCode(1), "");
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  const std::vector<std::uint8_t> second = readFileBytes(outPath);
  EXPECT_EQ(std::string(second.begin(), second.end()), "Read BITMAPINFOHEADER Failed.\n");
}

// The expected values are bitCount / 8 rounded down, but at least 1: 15 gives 1, and 65535 gives
// 8191.
TEST_F(PictureHeadersTest, BytesPerPixel) {
  const struct {
    std::uint16_t bitCount;
    int bytes;
  } cases[] = {{0, 1},  {1, 1},  {4, 1},  {7, 1},        {8, 1},       {15, 1},
               {16, 2}, {24, 3}, {32, 4}, {30000, 3750}, {65535, 8191}};
  for (const auto& c : cases) {
    setBitCount(c.bitCount);
    EXPECT_EQ(bytesPerPixel(), c.bytes) << "biBitCount " << c.bitCount;
  }
}

// The expected strides follow ((bitCount * width + 31) >> 5) * 4 in 32-bit unsigned arithmetic.
// For 24 bits and width 10, 240 + 31 = 271 holds 8 whole words, which is 32 bytes.
TEST_F(PictureHeadersTest, RowStrideRoundsUpToWholeWords) {
  const struct {
    std::uint16_t bitCount;
    int width;
    int stride;
  } cases[] = {
      {24, 10, 32},
      {24, 6, 20},
      {24, 1, 4},
      {24, 0, 0},
      {1, 127, 16},
      {4, 127, 64},
      {8, 127, 128},
      {16, 127, 256},
      {24, 127, 384},
      {32, 127, 508},
      {0, 1000, 0},  // the zero record: every width gives 0
      // 32-bit product, then unsigned arithmetic on the wrapped value.
      {24, 0x0AAAAAAB, 4},           // 24 * width = 2^32 + 8
      {16, 0x0FFFFFFF, 0},           // 0xFFFFFFF0 + 31 wraps to 15
      {32, 0x07FFFFFF, 0x1FFFFFFC},  // 0xFFFFFFE0 + 31, shifted as unsigned
      {24, -1, 0},                   // 0xFFFFFFE8 + 31 wraps to 7
      {24, -2, 0x1FFFFFFC},          // 0xFFFFFFD0 + 31 = 0xFFFFFFEF
      {65535, 0x10001, 0},           // 65535 * 65537 = 2^32 - 1
  };
  for (const auto& c : cases) {
    setBitCount(c.bitCount);
    EXPECT_EQ(rowStride(c.width), c.stride) << "biBitCount " << c.bitCount << ", width " << c.width;
  }
}

}  // namespace
}  // namespace brenvik
