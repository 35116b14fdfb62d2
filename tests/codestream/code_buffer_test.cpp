/*
 * Tests the buffered reading and writing of signed integers as words of one to five bytes. Writes
 * gather in the global codeBuffer and reach the file when a byte finds the buffer full or
 * flushCodeBuffer is called; reads refill the same buffer from the file's current position, never
 * past codeFileEnd. The tests set codePos, codeFileEnd and the file offset by hand to reach a
 * given state, then check bytes, positions and error texts. Since both directions share the
 * buffer, it must be prepared for writing or reading before use: codePos 0 for an empty output
 * buffer, codeBufferSize for one with nothing left to read.
 */
#include <brenvik/codestream/code_buffer.h>

#include "support/code_file_fixture.h"
#include "support/expect_failure.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace brenvik::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds views of the file's size and position, and a way to begin a read as the decoder would. The
// tests use them to see when the buffer really touches the file.
class CodeBufferTest : public CodeFileTest {
 protected:
  off_t fileSize() const {
    struct stat st;
    ::fstat(file, &st);
    return st.st_size;
  }
  // A seek by 0 from the current position reports the offset without moving it.
  off_t position() const { return ::lseek(file, 0, SEEK_CUR); }

  // Puts `bytes` in the file and prepares a read from its start, as the
  // decoder does.
  void startReading(const Bytes& bytes) {
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(file, 0, SEEK_SET);
    // Marks the buffer as used up, so the first read goes to the file and not to whatever the
    // buffer held before.
    codeBuffer.codePos = codeBufferSize;
    codeBuffer.codeFileEnd = static_cast<std::int32_t>(bytes.size());
  }

  std::int32_t readOne(int* length = nullptr) {
    // A start value that no test expects, so a read that failed to store its result would show.
    std::int32_t value = 12345;
    const int n = readSignedCode(file, &value, "");
    if (length) *length = n;
    return value;
  }
};

// A value and the bytes it must be written as, lowest seven-bit group first.
struct CodeWordCase {
  std::int32_t value;
  Bytes bytes;
};

// The values sit on both sides of each change in length. A value v >= 0 is coded as 2v and a
// negative one as 2|v| + 1: 63 gives 126, which still fits one byte, while 64 gives 128 and needs
// two. The last two are the limits of the format, where the fifth byte reaches 07.
const CodeWordCase codeWordCases[] = {
    {0, {0x00}},
    {1, {0x02}},
    {-1, {0x03}},
    {63, {0x7E}},
    {-63, {0x7F}},
    {64, {0x80, 0x01}},
    {-64, {0x81, 0x01}},
    {8191, {0xFE, 0x7F}},
    {-8191, {0xFF, 0x7F}},
    {8192, {0x80, 0x80, 0x01}},
    {(1 << 20) - 1, {0xFE, 0xFF, 0x7F}},
    {1 << 20, {0x80, 0x80, 0x80, 0x01}},
    {(1 << 27) - 1, {0xFE, 0xFF, 0xFF, 0x7F}},
    {1 << 27, {0x80, 0x80, 0x80, 0x80, 0x01}},
    {(1 << 30) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0x07}},
    {-((1 << 30) - 1), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
};

TEST_F(CodeBufferTest, WritesTheCodeWordOfEachValue) {
  for (const CodeWordCase& c : codeWordCases) {
    SCOPED_TRACE(c.value);
    ::ftruncate(file, 0);
    ::lseek(file, 0, SEEK_SET);
    codeBuffer.codePos = 0;
    writeSignedCode(file, c.value, "Write error\n");
    // While writing, codePos is the number of bytes waiting in the buffer.
    EXPECT_EQ(codeBuffer.codePos, static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(fileSize(), 0) << "nothing goes to the file before the buffer is full";
    flushCodeBuffer(file, "Write Code");
    EXPECT_EQ(readFileBytes(path), c.bytes);
  }
}

TEST_F(CodeBufferTest, ReadsEveryCodeWordBackWithItsLength) {
  Bytes all;
  // The words are joined without separators, so a wrong length for one of them would spoil those
  // after it.
  for (const CodeWordCase& c : codeWordCases) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
  startReading(all);
  for (const CodeWordCase& c : codeWordCases) {
    int length = 0;
    EXPECT_EQ(readOne(&length), c.value);
    EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
  }
}

TEST_F(CodeBufferTest, CodeNumberOneAndRedundantGroupsRead) {
  // 01 is never written and reads as 0; a word may carry empty high groups.
  startReading({0x01, 0x82, 0x00, 0x80, 0x80, 0x80, 0x80, 0x00});
  int length = 0;
  // 01 is an odd code number with magnitude 0, a negative zero, so the sign makes no difference.
  EXPECT_EQ(readOne(&length), 0);
  EXPECT_EQ(length, 1);
  // 82 00 gives 2 + 0 * 128 = 2, hence the value 1. The length reported is the number of bytes
  // consumed, not the shortest possible one.
  EXPECT_EQ(readOne(&length), 1);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(readOne(&length), 0);
  EXPECT_EQ(length, 5);
}

TEST_F(CodeBufferTest, WritesOutTheFullBufferOnlyWhenThe1025thByteArrives) {
  codeBuffer.codePos = 0;
  for (int i = 0; i < 1024; ++i) {
    // 1 and -1 take one byte each, 02 and 03, so the count of words is also the count of bytes.
    writeSignedCode(file, i % 2 ? -1 : 1, "Write error\n");
    ASSERT_EQ(fileSize(), 0) << "after byte " << i + 1;
  }
  EXPECT_EQ(codeBuffer.codePos, 1024);
  // The full buffer is written out before the first byte of this word is stored, so the file gets
  // exactly 1024 bytes and the word stays whole in the buffer.
  writeSignedCode(file, 64, "Write error\n");  // 80 01: both bytes into the emptied buffer
  EXPECT_EQ(fileSize(), 1024);
  EXPECT_EQ(codeBuffer.codePos, 2);
  flushCodeBuffer(file, "Write Code");
  EXPECT_EQ(codeBuffer.codePos, 0);
  const Bytes bytes = readFileBytes(path);
  ASSERT_EQ(bytes.size(), 1026u);
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[1023], 0x03);
  EXPECT_EQ(bytes[1024], 0x80);
  EXPECT_EQ(bytes[1025], 0x01);
}

TEST_F(CodeBufferTest, RefillsReadAtMost1024BytesAndStopAtTheCodeFileEnd) {
  // 1500 one-byte words 0..63 and 200 bytes beyond the code file's end.
  Bytes bytes(1700, 0x7F);
  // Doubling an index of at most 63 keeps the byte at 126 or below, so the high bit stays clear
  // and each byte is a word of its own.
  for (int i = 0; i < 1500; ++i) bytes[i] = static_cast<std::uint8_t>(2 * (i % 64));
  startReading(bytes);
  // Set after startReading, which had put the end at 1700. The 200 bytes beyond it would read as
  // -63 if a refill went too far.
  codeBuffer.codeFileEnd = 1500;
  EXPECT_EQ(readOne(), 0);
  EXPECT_EQ(position(), 1024);
  EXPECT_EQ(codeBuffer.lastReadCount, 1024);
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(readOne(), i % 64);
  EXPECT_EQ(position(), 1024) << "no file traffic while the buffer holds bytes";
  EXPECT_EQ(readOne(), 1024 % 64);
  EXPECT_EQ(position(), 1500);
  // Only 1500 - 1024 = 476 bytes were left before the end of the code, though the file itself had
  // more.
  EXPECT_EQ(codeBuffer.lastReadCount, 476);
  EXPECT_EQ(codeBuffer.codePos, 1);
}

TEST_F(CodeBufferTest, CodeWordsRunOnAcrossARefill) {
  Bytes bytes(1023, 0x00);
  bytes.push_back(0x81);  // the last byte of the first refill starts -64
  bytes.push_back(0x01);
  startReading(bytes);
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(readOne(), 0);
  int length = 0;
  EXPECT_EQ(readOne(&length), -64);
  EXPECT_EQ(length, 2);
  // The second refill fetched just the closing byte 01, so the decoder has to keep the partial
  // value, 1 from 81, across the refill.
  EXPECT_EQ(codeBuffer.lastReadCount, 1);
}

TEST_F(CodeBufferTest, RefusesValuesOutsideTheFormat) {
  // The largest magnitude allowed is 2^30 - 1, whose code number still fits 31 bits. INT32_MIN is
  // a case of its own, because negating it overflows.
  for (const std::int32_t v : {1 << 30, -(1 << 30), INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(v);
    codeBuffer.codePos = 0;
    EXPECT_EQ(failureOutput([&] {
                writeSignedCode(file, v, "Write error\n");
                // If the value had been accepted, this would carry its bytes to the file, where
                // the size check below would find them.
                flushCodeBuffer(file, "Write Code");
              }),
              "Error: coefficient out of range\n");
    EXPECT_EQ(fileSize(), 0);
  }
}

TEST_F(CodeBufferTest, ACodeFileEndingInsideAWordIsAnError) {
  // The second word consists of one byte that announces another, and the code ends there.
  startReading({0x02, 0x80});
  EXPECT_EQ(readOne(), 1);
  EXPECT_EQ(failureOutput([&] { readOne(); }), "Error: code file ends inside a picture\n");
}

TEST_F(CodeBufferTest, NothingIsReadAtOrBeyondTheCodeFileEnd) {
  startReading({0x02, 0x04, 0x06});
  ::lseek(file, 3, SEEK_SET);
  EXPECT_EQ(failureOutput([&] { readOne(); }), "Error: code file ends inside a picture\n");
  ::lseek(file, 5, SEEK_SET);
  EXPECT_EQ(failureOutput([&] { readOne(); }), "Error: code file ends inside a picture\n");
}

TEST_F(CodeBufferTest, BytesOfAnEarlierRefillAreNeverTakenAgain) {
  // The file is shorter than codeFileEnd claims (it was cut after the
  // decoder started): the refill delivers 3 bytes of 10, the buffer still
  // holds older bytes behind them, and the fourth word must not come from
  // there.
  codeBuffer.codeBytes.fill(0x02);
  startReading({0x02, 0x04, 0x06});
  codeBuffer.codeFileEnd = 10;
  EXPECT_EQ(readOne(), 1);
  EXPECT_EQ(readOne(), 2);
  EXPECT_EQ(readOne(), 3);
  // The limit for reading is the number of bytes the last refill delivered, not the buffer's
  // capacity or the count that was asked for.
  EXPECT_EQ(codeBuffer.lastReadCount, 3);
  EXPECT_EQ(failureOutput([&] { readOne(); }), "Error: code file ends inside a picture\n");
}

TEST_F(CodeBufferTest, RefusesCodeWordsOutsideTheFormat) {
  struct Case {
    Bytes bytes;
    const char* message;
  };
  // The fifth byte holds the bits from 2^28 upwards. It may not announce a sixth, and at most 07
  // fits: 08 would stand for 8 * 2^28 = 2^31, beyond the largest code number 2^31 - 1.
  const Case cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "Error: code word longer than five bytes\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Error: code word longer than five bytes\n"},
      {{0x80, 0x80, 0x80, 0x80, 0x08}, "Error: code word out of range\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "Error: code word out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ::ftruncate(file, 0);
    ::lseek(file, 0, SEEK_SET);
    startReading(c.bytes);
    EXPECT_EQ(failureOutput([&] { readOne(); }), c.message);
  }
}

TEST_F(CodeBufferTest, FailedFileCallsPrintTheCallersContextAndTheReason) {
  const int readOnly = ::open(path.c_str(), O_RDONLY);
  const int writeOnly = ::open(path.c_str(), O_WRONLY);
  // A full buffer makes the next byte cause a write, which fails on the read-only descriptor. The
  // caller's text already ends in a newline, so the message shows two.
  codeBuffer.codePos = 1024;
  EXPECT_EQ(failureOutput([&] { writeSignedCode(readOnly, 5, "Write error\n"); }), "Error: Write error\n\n");
  // With three bytes pending the flush has something to write and therefore meets the error.
  codeBuffer.codePos = 3;
  EXPECT_EQ(failureOutput([&] { flushCodeBuffer(readOnly, "Write Code"); }), "Error: Write Code\n");
  // The bytes go in through the fixture's own descriptor. The write-only one has its own offset,
  // still 0 and so before the end of the code, which makes the read call itself fail and not the
  // end check.
  startReading({0x02});
  EXPECT_EQ(failureOutput([&] {
              std::int32_t value;
              readSignedCode(writeOnly, &value, "");
            }),
            "Error: cannot read the code file: Bad file descriptor\n");
  // Prepares the buffer as used up again, so that this read also has to go to the file. With an
  // empty context the message falls back to a general text; here the caller's words take its
  // place.
  startReading({0x02});
  EXPECT_EQ(failureOutput([&] {
              std::int32_t value;
              readSignedCode(writeOnly, &value, "reading the planes");
            }),
            "Error: reading the planes: Bad file descriptor\n");
  ::close(readOnly);
  ::close(writeOnly);
}

}  // namespace
}  // namespace brenvik::testing
