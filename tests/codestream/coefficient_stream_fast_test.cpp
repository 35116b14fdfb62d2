// The fast writeCoefficients and readCoefficients against the plain ones:
// the same code bytes, the same buffer state afterwards, the same planes
// read back, and the same failures after the same bytes.
#include "support/fast_path_support.h"

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace brenvik::testing {
namespace {

// Each test runs the plain path first and takes its result as the reference for the fast one. The
// check for the fast kernels sits in SetUp, so it comes before any test body.
class CoefficientStreamFast : public ::testing::Test {
 protected:
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
  ScratchDir scratch;
};

// O_TRUNC matters because the tests reuse the same few names: without it the tail of a longer old
// stream would stay in the file and be compared too.
int openFresh(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600); }

// Coefficients needing one to five bytes, halves on both sides, signed zeros.
float codedValue(std::mt19937& r) {
  // Six draws in ten fall to the default, -63 to 63, which are short codes. The longer words mixed
  // in between shift where each following word starts in the buffer.
  switch (r() % 10) {
    case 0: return static_cast<float>(static_cast<int>(r() % 2000000000u) - 1000000000) / 1.0f;
    case 1: return static_cast<float>(static_cast<int>(r() % 40000) - 20000) + 0.5f;
    // Both values become the integer 0 when halves round up: floor(-0.5 + 0.5) is 0.
    case 2: return r() % 2 ? -0.0f : -0.5f;
    case 3: return randomFloat(r, -3, 14);
    default: return static_cast<float>(static_cast<int>(r() % 127) - 63);
  }
}

struct Written {
  std::vector<std::uint8_t> file;
  CodeBuffer buffer;
};

// Runs the writer once from a prepared state. The 3-byte prefix goes straight to the descriptor,
// so the code has to be appended at the current file position and not at offset 0.
Written writeOnPath(KernelPath path, const std::string& name, PlaneSet set, int count, std::int32_t startPos) {
  KernelPathScope scope(path);
  const int file = openFresh(name);
  const std::uint8_t prefix[3] = {1, 2, 3};
  EXPECT_EQ(::write(file, prefix, 3), 3);
  // The call begins with startPos bytes still pending, and these must reach the file ahead of the
  // new code. With 1024 the buffer is already full, so it has to be emptied before the first new
  // byte has room.
  codeBuffer.codePos = startPos;
  for (int i = 0; i < startPos; ++i) codeBuffer.codeBytes[i] = static_cast<std::uint8_t>(i * 7);
  writeCoefficients(file, set, count);
  ::close(file);
  // The shared buffer is copied into the result here, because the next run overwrites it.
  return {readFileBytes(name), codeBuffer};
}

TEST_F(CoefficientStreamFast, WritesTheSameBytes) {
  const std::function<float(std::mt19937&)> values[] = {
      codedValue,
      [](std::mt19937& r) { return static_cast<float>(static_cast<int>(r() % 255) - 127); },
      [](std::mt19937& r) { return static_cast<float>(static_cast<int>(r() % 30000) - 15000); },
  };
  // Most sizes are not multiples of 8, so padding is coded too: 13x5 becomes 16x8, and 129x17
  // becomes 136x24, or 3264 integers a plane, which fills the 1024-byte buffer several times.
  const int sizes[][2] = {{1, 1}, {13, 5}, {64, 8}, {70, 41}, {129, 17}};
  std::uint32_t seed = 1;
  for (const auto& value : values)
    for (const auto& size : sizes)
      for (int count : {1, 3})
        for (std::int32_t startPos : {0, 1000, 1024}) {
          SCOPED_TRACE(::testing::Message()
                       << size[0] << "x" << size[1] << " count " << count << " from " << startPos << " seed " << seed);
          // The trace reads seed before this line raises it, so a failure names the seed that
          // rebuilds its planes.
          const PlaneSet set = makePlanes(size[0], size[1], seed++, value);
          const Written plain = writeOnPath(KernelPath::plain, scratch.file("plain"), set, count, startPos);
          const Written fast = writeOnPath(KernelPath::fast, scratch.file("fast"), set, count, startPos);
          EXPECT_EQ(plain.file, fast.file);
          EXPECT_EQ(plain.buffer.codePos, fast.buffer.codePos);
          // This compares the whole array, so the bytes past codePos must agree as well.
          EXPECT_EQ(plain.buffer.codeBytes, fast.buffer.codeBytes);
        }
}

struct Read {
  PlaneSet set;
  CodeBuffer buffer;
  off_t position;
};

// Reads one picture from offset start and returns the planes with the state left behind. Planes 1
// to halfPlanes are set to half size, and the caller must have coded the file with those same
// sizes.
Read readOnPath(KernelPath path, const std::string& name, int width, int height, int count, off_t start,
                int halfPlanes) {
  KernelPathScope scope(path);
  const int file = ::open(name.c_str(), O_RDONLY);
  Read result{sizedPlaneSet(width, height), {}, 0};
  for (int p = 1; p <= halfPlanes; ++p) {
    // Odd sizes round up: a width of 13 gives 7, which still pads to one whole block of 8.
    result.set.planeWidths[p] = (width + 1) / 2;
    result.set.planeHeights[p] = (height + 1) / 2;
  }
  ::lseek(file, start, SEEK_SET);
  // Seeking to the end yields the file's length as the end offset. The seek back to start must
  // follow, or the first refill would find nothing to read.
  codeBuffer.codeFileEnd = static_cast<std::int32_t>(::lseek(file, 0, SEEK_END));
  ::lseek(file, start, SEEK_SET);
  // A position at the end of the buffer means that nothing is left in it, so the first integer
  // forces a refill from the file instead of using bytes of an earlier run.
  codeBuffer.codePos = codeBufferSize;
  codeBuffer.lastReadCount = 0;
  readCoefficients(file, result.set, count);
  result.buffer = codeBuffer;
  // A seek of 0 from the current place only reports the offset. It shows how far the refills went,
  // which can be beyond the last integer taken.
  result.position = ::lseek(file, 0, SEEK_CUR);
  ::close(file);
  return result;
}

TEST_F(CoefficientStreamFast, ReadsTheSamePlanesAndLeavesTheSameState) {
  const int sizes[][2] = {{1, 1}, {13, 5}, {64, 8}, {70, 41}, {129, 17}, {300, 200}};
  std::uint32_t seed = 50;
  for (const auto& size : sizes)
    for (int halfPlanes : {0, 2}) {
      SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " half planes " << halfPlanes);
      // Two coded pictures after a 3-byte prefix, written the plain way.
      const PlaneSet set = makePlanes(size[0], size[1], seed++, codedValue);
      PlaneSet coded = set;
      for (int p = 1; p <= halfPlanes; ++p) {
        coded.planeWidths[p] = (size[0] + 1) / 2;
        coded.planeHeights[p] = (size[1] + 1) / 2;
      }
      const std::string name = scratch.file("code");
      {
        KernelPathScope scope(KernelPath::plain);
        const int file = openFresh(name);
        const std::uint8_t prefix[3] = {9, 9, 9};
        ASSERT_EQ(::write(file, prefix, 3), 3);
        codeBuffer.codePos = 0;
        writeCoefficients(file, coded, 3);
        // The second picture gives the refills something to read ahead into, so a reader that
        // takes too much or stops elsewhere shows up in codePos, lastReadCount or the file
        // position.
        writeCoefficients(file, coded, 3);
        ::close(file);
      }
      const Read plain = readOnPath(KernelPath::plain, name, size[0], size[1], 3, 3, halfPlanes);
      const Read fast = readOnPath(KernelPath::fast, name, size[0], size[1], 3, 3, halfPlanes);
      EXPECT_TRUE(planesBitEqual(plain.set.planes, fast.set.planes));
      EXPECT_EQ(plain.buffer.codePos, fast.buffer.codePos);
      EXPECT_EQ(plain.buffer.lastReadCount, fast.buffer.lastReadCount);
      EXPECT_EQ(plain.buffer.codeBytes, fast.buffer.codeBytes);
      EXPECT_EQ(plain.position, fast.position);
    }
}

// Death tests: the child writes or reads, fails, and the parent compares.
TEST_F(CoefficientStreamFast, FailsAfterTheSameBytesAndWithTheSameMessage) {
  PlaneSet set = makePlanes(200, 40, 9, codedValue);
  // Codes run by frequency, and row 37, column 150 is frequency 5 * 8 + 6 = 46. The 8000 integers
  // of plane 0 and 46 * 125 of plane 1 therefore come first.
  set.planes[1][37][150] = 2e9f;  // out of range, deep in the second plane
  for (KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    const std::string name = scratch.file(path == KernelPath::plain ? "plain" : "fast");
    // The statement runs in a child process, so its exit and its changes to the code buffer do not
    // touch the parent. Only the file it wrote remains for comparison.
    EXPECT_EXIT(
        {
          KernelPathScope scope(path);
          const int file = openFresh(name);
          codeBuffer.codePos = 0;
          writeCoefficients(file, set, 3);
        },
        ::testing::ExitedWithCode(1), "");
  }
  EXPECT_EQ(readFileBytes(scratch.file("plain")), readFileBytes(scratch.file("fast")));
  // Equal files could both be empty; more than 1024 bytes shows that code was written out before
  // the failure.
  EXPECT_GT(readFileBytes(scratch.file("fast")).size(), 1024u);

  // A code file that ends inside the picture.
  const std::string name = scratch.file("short");
  {
    const PlaneSet small = makePlanes(64, 64, 3, codedValue);
    PlaneSet copy = small;
    KernelPathScope scope(KernelPath::plain);
    const int file = openFresh(name);
    codeBuffer.codePos = 0;
    writeCoefficients(file, copy, 3);
    ASSERT_EQ(::ftruncate(file, ::lseek(file, 0, SEEK_CUR) - 5), 0);
    ::close(file);
  }
  for (KernelPath path : {KernelPath::plain, KernelPath::fast}) {
    // The message goes to standard output, while EXPECT_EXIT matches only standard error. The
    // child therefore points descriptor 1 at this file, and the parent reads it afterwards.
    const std::string out = scratch.file("out");
    EXPECT_EXIT(
        {
          const int text = openFresh(out);
          ::dup2(text, 1);
          readOnPath(path, name, 64, 64, 3, 0, 0);
        },
        ::testing::ExitedWithCode(1), "");
    const std::vector<std::uint8_t> printed = readFileBytes(out);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), "Error: code file ends inside a picture\n");
  }
}

}  // namespace
}  // namespace brenvik::testing
