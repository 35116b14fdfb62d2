/*
 * Pins down the coefficient stream by writing small planes to a file and decoding it again, either
 * integer by integer or with readCoefficients. Samples often encode their own position or plane,
 * so the decoded integers reveal the order in which the writer visited them. Writer and reader
 * share the global codeBuffer and the file offset. Before reading, a test must therefore rewind
 * the file, mark the buffer as used up and set codeFileEnd. Other cases cover rounding, padding,
 * the write-out after each plane and the refused inputs.
 */
#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream.h>

#include "support/code_file_fixture.h"
#include "support/expect_failure.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace brenvik::testing {
namespace {

// Adds a plane builder and a decoder of single integers to the code file fixture. The decoder
// relies on readSignedCode and not on readCoefficients, so the writer's order is checked without
// trusting the matching reader.
class CoefficientStreamTest : public CodeFileTest {
 protected:
  // Planes of the padded size of each (width, height), samples from `value`.
  template <typename F>
  static PlaneSet makePlanes(std::vector<std::pair<int, int>> sizes, F value) {
    PlaneSet set;
    for (size_t p = 0; p < sizes.size(); ++p) {
      set.planeWidths[p] = sizes[p].first;
      set.planeHeights[p] = sizes[p].second;
      // The recorded sizes stay unpadded while the storage is padded: {10, 5} gets 8 rows of 16
      // samples. The loop below fills the padding through value as well, since the writer codes it
      // too.
      set.planes[p].assign(paddedSize(sizes[p].second), PlaneRow(paddedSize(sizes[p].first)));
      for (int r = 0; r < paddedSize(sizes[p].second); ++r)
        for (int c = 0; c < paddedSize(sizes[p].first); ++c) set.planes[p][r][c] = value(static_cast<int>(p), r, c);
    }
    return set;
  }

  // Every integer in the file, read through the code buffer from the start.
  std::vector<std::int32_t> integersInFile() {
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    ::lseek(file, 0, SEEK_SET);
    // This marks the buffer as used up, so that the first read refills from the rewound file.
    codeBuffer.codePos = codeBufferSize;
    codeBuffer.codeFileEnd = static_cast<std::int32_t>(bytes.size());
    std::vector<std::int32_t> values;
    // Each code word ends in the one byte of it whose bit 7 is clear.
    size_t words = 0;
    // Counting the words first tells the loop when to stop, so it never asks for an integer past
    // the end. A two-byte word adds 1: its first byte has bit 7 set and its last has it clear.
    for (std::uint8_t b : bytes) words += (b & 0x80) == 0;
    for (size_t i = 0; i < words; ++i) {
      std::int32_t v;
      readSignedCode(file, &v, "");
      values.push_back(v);
    }
    return values;
  }
};

// Sample (r, c) of a plane `width` wide carries the integer r * width + c.
std::vector<std::pair<int, int>> positionsInStream(const std::vector<std::int32_t>& values, int width) {
  std::vector<std::pair<int, int>> positions;
  // Undoes the numbering: with width 16 the value 24 is position (1, 8). This holds only for
  // values that are not negative and that float represents exactly.
  for (std::int32_t v : values) positions.emplace_back(v / width, v % width);
  return positions;
}

// The plane is two blocks side by side. The same frequency of both blocks is coded before the next
// frequency, so columns 0 and 8 alternate with 1 and 9.
TEST_F(CoefficientStreamTest, WalksAWidePlaneFrequencyMajor) {
  PlaneSet set = makePlanes({{16, 8}}, [](int, int r, int c) { return static_cast<float>(16 * r + c); });
  writeCoefficients(file, set, 1);
  const auto positions = positionsInStream(integersInFile(), 16);
  ASSERT_EQ(positions.size(), 128u);
  const std::vector<std::pair<int, int>> start = {{0, 0}, {0, 8}, {0, 1}, {0, 9}, {0, 2}, {0, 10}};
  EXPECT_EQ(std::vector(positions.begin(), positions.begin() + 6), start);
  EXPECT_EQ(positions[14], std::make_pair(0, 7));
  EXPECT_EQ(positions[15], std::make_pair(0, 15));
  EXPECT_EQ(positions[16], std::make_pair(1, 0));
  EXPECT_EQ(positions[17], std::make_pair(1, 8));
  EXPECT_EQ(positions[126], std::make_pair(7, 7));
  EXPECT_EQ(positions[127], std::make_pair(7, 15));
  for (size_t k = 0; k < positions.size(); ++k) {
    // Two blocks share each frequency, so k / 2 is the frequency and k % 2 the block. For k = 17
    // that is frequency 8 in block 1: row 1, column 0 + 8.
    const int uv = static_cast<int>(k) / 2;
    ASSERT_EQ(positions[k], std::make_pair(uv / 8, uv % 8 + 8 * static_cast<int>(k % 2))) << k;
  }
}

TEST_F(CoefficientStreamTest, WalksATallPlaneFrequencyMajor) {
  PlaneSet set = makePlanes({{8, 16}}, [](int, int r, int c) { return static_cast<float>(8 * r + c); });
  writeCoefficients(file, set, 1);
  const auto positions = positionsInStream(integersInFile(), 8);
  ASSERT_EQ(positions.size(), 128u);
  const std::vector<std::pair<int, int>> start = {{0, 0}, {8, 0}, {0, 1}, {8, 1}};
  EXPECT_EQ(std::vector(positions.begin(), positions.begin() + 4), start);
  EXPECT_EQ(positions[126], std::make_pair(7, 7));
  EXPECT_EQ(positions[127], std::make_pair(15, 7));
  for (size_t k = 0; k < positions.size(); ++k) {
    // Here the second block lies below the first, so k % 2 moves the row: k = 3 is frequency 1 in
    // block 1, position (8, 1).
    const int uv = static_cast<int>(k) / 2;
    ASSERT_EQ(positions[k], std::make_pair(uv / 8 + 8 * static_cast<int>(k % 2), uv % 8)) << k;
  }
}

TEST_F(CoefficientStreamTest, ThreePlanesOfA10x5PictureAre384Integers) {
  // A 10x5 plane pads to 16x8, or 128 samples, and three of them make 384.
  PlaneSet set = makePlanes({{10, 5}, {10, 5}, {10, 5}}, [](int p, int, int) { return static_cast<float>(p); });
  writeCoefficients(file, set, 3);
  EXPECT_EQ(codeBuffer.codePos, 0);
  const std::vector<std::int32_t> values = integersInFile();
  ASSERT_EQ(values.size(), 384u);
  EXPECT_EQ(readFileBytes(path).size(), 384u);  // every value fits one byte
  // k / 128 is the plane number: integers 0 to 127 are all 0 and integer 128 is the first 1.
  // Planes follow one another whole and are not interleaved.
  for (size_t k = 0; k < values.size(); ++k) ASSERT_EQ(values[k], static_cast<std::int32_t>(k / 128)) << k;
}

TEST_F(CoefficientStreamTest, RoundsHalvesUpWithoutClamping) {
  // The rule is floor(x + 0.5), so -2.5 gives -2 and -0.5 gives 0, but -0.51 gives -1. The last
  // two samples lie far outside the byte range and must come through unclamped.
  const float samples[] = {2.5f, -2.5f, -0.5f, 0.49f, 0.5f, -0.51f, 1000.4f, -99999.5f};
  PlaneSet set = makePlanes({{8, 1}}, [&](int, int r, int c) { return r == 0 ? samples[c] : 0.0f; });
  writeCoefficients(file, set, 1);
  const std::vector<std::int32_t> values = integersInFile();
  ASSERT_EQ(values.size(), 64u);
  // Row 0 of the only block is positions (0, 0) .. (0, 7): the first eight integers.
  EXPECT_EQ(std::vector(values.begin(), values.begin() + 8),
            (std::vector<std::int32_t>{3, -2, 0, 0, 1, -1, 1000, -99999}));
}

TEST_F(CoefficientStreamTest, EveryPlaneEndsWithAWriteOutOfTheBuffer) {
  // 1600 two-byte words: three lazy write-outs of 1024 bytes, then 128 bytes
  // written out at the plane's end.
  PlaneSet set = makePlanes({{40, 40}, {8, 8}}, [](int p, int, int) { return p == 0 ? 64.0f : 1.0f; });
  struct stat st;
  writeCoefficients(file, set, 1);
  ::fstat(file, &st);
  EXPECT_EQ(st.st_size, 3200);
  EXPECT_EQ(codeBuffer.codePos, 0);
  writeCoefficients(file, set, 2);
  ::fstat(file, &st);
  // The second call appends to the first: plane 0 again for 3200 bytes, then 64 one-byte words for
  // the 8x8 plane.
  EXPECT_EQ(st.st_size, 3200 + 3200 + 64);
  EXPECT_EQ(codeBuffer.codePos, 0);
}

TEST_F(CoefficientStreamTest, RoundTripsEverySampleOfThePaddedArea) {
  PlaneSet set = makePlanes({{13, 9}, {13, 9}, {13, 9}}, [](int p, int r, int c) {
    return static_cast<float>(std::sin(0.7 * r + 1.3 * c + p) * 3000.0);
  });
  writeCoefficients(file, set, 3);
  const off_t size = ::lseek(file, 0, SEEK_CUR);
  ::lseek(file, 0, SEEK_SET);
  codeBuffer.codePos = codeBufferSize;
  codeBuffer.codeFileEnd = static_cast<std::int32_t>(size);
  // Only the sizes are filled in; readCoefficients has to create the sample storage itself.
  PlaneSet back;
  back.planeWidths = set.planeWidths;
  back.planeHeights = set.planeHeights;
  readCoefficients(file, back, 3);
  for (int p = 0; p < 3; ++p) {
    // 13x9 pads to 16x16, and the samples in the padding are compared as well.
    ASSERT_EQ(back.planes[p].size(), 16u);
    for (int r = 0; r < 16; ++r) {
      ASSERT_EQ(back.planes[p][r].size(), 16u);
      for (int c = 0; c < 16; ++c)
        ASSERT_EQ(back.planes[p][r][c], std::floor(static_cast<double>(set.planes[p][r][c]) + 0.5))
            << p << " " << r << " " << c;
    }
  }
  // The reader took exactly the code: the rest of the refill is read-ahead.
  EXPECT_EQ(codeBuffer.codePos, codeBuffer.lastReadCount);
}

TEST_F(CoefficientStreamTest, ReaderGivesEveryPlanePlaneZerosStorage) {
  codeBuffer.codePos = 0;
  // The values 1 to 63 take one byte and 64 to 400 take two, 737 bytes in all, so a single refill
  // holds the whole file.
  for (int k = 1; k <= 400; ++k) writeSignedCode(file, k, "Write error\n");
  flushCodeBuffer(file, "Write Code");
  ::lseek(file, 0, SEEK_SET);
  codeBuffer.codePos = codeBufferSize;
  codeBuffer.codeFileEnd = static_cast<std::int32_t>(::lseek(file, 0, SEEK_END));
  ::lseek(file, 0, SEEK_SET);
  PlaneSet set;
  set.planeWidths = {16, 8, 8};
  set.planeHeights = {16, 8, 8};
  readCoefficients(file, set, 3);
  // 256 + 64 + 64 integers taken; the stream runs on across planes.
  EXPECT_EQ(codeBuffer.lastReadCount, 63 + 337 * 2);
  // 384 integers are taken, 63 of one byte and 321 of two. That leaves 32 bytes, the last 16
  // integers, unread in the buffer.
  EXPECT_EQ(codeBuffer.codePos, 63 + 321 * 2);
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(set.planes[p].size(), 16u);
    for (const PlaneRow& row : set.planes[p]) ASSERT_EQ(row.size(), 16u);
  }
  EXPECT_EQ(set.planes[0][0][0], 1.0f);
  // The first four integers are the first coefficient of each of the four blocks: top left, top
  // right, then the lower two.
  EXPECT_EQ(set.planes[0][0][8], 2.0f);
  EXPECT_EQ(set.planes[0][8][0], 3.0f);
  EXPECT_EQ(set.planes[0][15][15], 256.0f);
  for (int p = 1; p < 3; ++p)
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        // An 8x8 plane is one block, so its frequency order is plain row order. Plane 1 starts at
        // 257 and plane 2 ends at 256 + 64 + 56 + 7 + 1 = 384; outside that block the storage
        // stays 0.
        const float expected = r < 8 && c < 8 ? static_cast<float>(256 + 64 * (p - 1) + 8 * r + c + 1) : 0.0f;
        ASSERT_EQ(set.planes[p][r][c], expected) << p << " " << r << " " << c;
      }
}

TEST_F(CoefficientStreamTest, RefusesWhatNoPlaneCanHold) {
  PlaneSet set = makePlanes({{8, 8}, {8, 8}, {8, 8}}, [](int, int, int) { return 0.0f; });
  EXPECT_EQ(failureOutput([&] { writeCoefficients(file, set, 4); }), "Error: at most three components can be coded\n");
  EXPECT_EQ(failureOutput([&] { readCoefficients(file, set, 4); }), "Error: at most three components can be coded\n");
  // Each plane gets storage of plane 0's size, so a plane 1 that is 16 wide cannot fit when plane
  // 0 is only 8 wide.
  set.planeWidths = {8, 16, 8};
  EXPECT_EQ(failureOutput([&] { readCoefficients(file, set, 3); }),
            "Error: plane sizes do not fit the coded picture\n");
  PlaneSet huge = makePlanes({{8, 8}}, [](int, int r, int c) { return r == 3 && c == 4 ? 1.1e9f : 0.0f; });
  EXPECT_EQ(failureOutput([&] { writeCoefficients(file, huge, 1); }), "Error: coefficient out of range\n");
}

}  // namespace
}  // namespace brenvik::testing
