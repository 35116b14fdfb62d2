// Plane sets: loading a pixel array into padded planes with edge repetition,
// and storing planes back with rounding and clamping.
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>

#include "support/both_kernel_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace brenvik {
namespace {

using testing::floatBits;

// Sets biBitCount for the test and puts the whole record back afterwards.
// Every test runs on both kernel paths.
class PlaneSetTest : public testing::BothKernelPaths {
 protected:
  void SetUp() override { std::memcpy(&saved_, &pictureHeaders, sizeof saved_); }
  void TearDown() override { std::memcpy(&pictureHeaders, &saved_, sizeof saved_); }
  // Call this before patternPixels, rowStride, loadPlanes or storePlanes: rowStride gets only a
  // width, so the pixel size behind the stride has to be in the global header by then.
  static void setBitCount(std::uint16_t bitCount) { pictureHeaders.infoHeader.biBitCount = bitCount; }

 private:
  PictureHeaders saved_;
};
BRENVIK_ON_BOTH_KERNEL_PATHS(PlaneSetTest);

// A pixel array in which every byte, fill bytes included, has a value that
// depends on its row, its column and its component, so that a swap, a flip or
// a stray read shows.
std::vector<std::uint8_t> patternPixels(int width, int height) {
  const int stride = rowStride(width);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
  // The cast wraps modulo 256: row 2, byte 5 holds 74 + 55 + 3 = 132, while row 6, byte 10 comes
  // to 335 and holds 79. As 11 is odd, no two bytes within 256 of each other in a row are equal.
  for (int r = 0; r < height; ++r)
    for (int i = 0; i < stride; ++i) pixels[r * stride + i] = static_cast<std::uint8_t>(37 * r + 11 * i + 3);
  return pixels;
}

// The sample that loadPlanes must put at (r, c) of plane p: the pixel byte at
// the nearest real position, found the slow obvious way.
float expectedSample(const std::vector<std::uint8_t>& pixels, int width, int height, int pixelBytes, int p, int r,
                     int c) {
  // Clamping to the last real row and column gives all three extensions at once: in a 10x5 picture
  // (5, 12) reads (4, 9). Both sizes must be at least 1, or the index would become -1.
  const int rr = std::min(r, height - 1);
  const int cc = std::min(c, width - 1);
  return static_cast<float>(pixels[rr * rowStride(width) + cc * pixelBytes + p]);
}

TEST(PaddedSize, RoundsUpToWholeBlocks) {
  // The negative cases fix the rounding as adding 7 and dividing by 8 with truncation toward zero:
  // -9 gives -2 / 8 = 0, and -15 gives -8 / 8 = -1, so -8. Masking off the low three bits instead
  // would turn -9 into -8.
  const int cases[][2] = {{0, 0},   {1, 8},  {7, 8},  {8, 8},  {9, 16}, {15, 16}, {16, 16},
                          {17, 24}, {-1, 0}, {-7, 0}, {-8, 0}, {-9, 0}, {-15, -8}};
  for (const auto& c : cases) EXPECT_EQ(paddedSize(c[0]), c[1]) << "n = " << c[0];
  // This also requires paddedSize to stay usable in constant expressions.
  static_assert(paddedSize(10) == 16);
}

TEST_P(PlaneSetTest, LoadRepeatsTheLastColumnRowAndCorner) {
  setBitCount(24);
  // The sizes cover padding in both directions, in one only (7x17 and 6x5 pad both, 8x8 and 16x24
  // neither) and the extreme of 1x1, where one pixel has to fill all 64 samples of each plane.
  const struct { int width, height; } sizes[] = {{10, 5}, {8, 8}, {16, 24}, {1, 1}, {13, 9}, {7, 17}, {6, 5}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    const std::vector<std::uint8_t> pixels = patternPixels(s.width, s.height);
    // Only the true sizes are set; the planes themselves are left for loadPlanes to size. The size
    // assertions below come before the indexing, so a plane of the wrong size ends the test
    // instead of being read out of range.
    PlaneSet set;
    set.planeWidths = {s.width, s.width, s.width};
    set.planeHeights = {s.height, s.height, s.height};
    loadPlanes(pixels.data(), set, s.width, 3);
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(set.planes[p].size(), static_cast<std::size_t>(paddedSize(s.height)));
      for (int r = 0; r < paddedSize(s.height); ++r) {
        ASSERT_EQ(set.planes[p][r].size(), static_cast<std::size_t>(paddedSize(s.width)));
        for (int c = 0; c < paddedSize(s.width); ++c)
          ASSERT_EQ(set.planes[p][r][c], expectedSample(pixels, s.width, s.height, 3, p, r, c))
              << "plane " << p << " at " << r << "," << c;
      }
    }
  }
}

TEST_P(PlaneSetTest, TenByFivePictureInDetail) {
  // The layout the coder relies on, written out: 8 rows of 16 samples.
  setBitCount(24);
  std::vector<std::uint8_t> pixels(5 * 32, 0xEE);  // stride 32: 30 pixel bytes, 2 fill bytes
  // Each value spells out its place: 234 is plane 2, row 3, column 4. The largest, 200 + 40 + 9 =
  // 249, still fits a byte, so nothing wraps.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 10; ++c)
      for (int p = 0; p < 3; ++p) pixels[r * 32 + c * 3 + p] = static_cast<std::uint8_t>(100 * p + 10 * r + c);
  PlaneSet set;
  set.planeWidths = {10, 10, 10};
  set.planeHeights = {5, 5, 5};
  loadPlanes(pixels.data(), set, 10, 3);
  const Plane& red = set.planes[2];
  ASSERT_EQ(red.size(), 8u);
  EXPECT_EQ(red[0].size(), 16u);
  EXPECT_EQ(red[3][4], 234.0f);
  EXPECT_EQ(red[3][15], 239.0f);  // right extension: column 9 of the same row
  EXPECT_EQ(red[7][2], 242.0f);   // lower extension: row 4 of the same column
  EXPECT_EQ(red[5][12], 249.0f);  // corner: sample (4, 9)
  EXPECT_EQ(set.planes[0][0][0], 0.0f);
  EXPECT_EQ(set.planes[1][4][9], 149.0f);
}

TEST_P(PlaneSetTest, ZeroSizesMakeEmptyPlanesAndReadNothing) {
  setBitCount(24);
  const struct {
    int width, height;
    std::size_t rows, rowLength;
  } cases[] = {{0, 0, 0, 0}, {0, 5, 8, 0}, {5, 0, 0, 0}, {0, 9, 16, 0}};
  // Width and height are padded independently: 0x9 gives 16 rows of length 0, whereas 5x0 gives no
  // rows at all, although its width alone would pad to 8.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    PlaneSet set;
    set.planeWidths = {c.width, c.width, c.width};
    set.planeHeights = {c.height, c.height, c.height};
    loadPlanes(nullptr, set, c.width, 3);  // nothing may be read
    for (const Plane& plane : set.planes) {
      EXPECT_EQ(plane.size(), c.rows);
      for (const PlaneRow& row : plane) EXPECT_EQ(row.size(), c.rowLength);
    }
    storePlanes(nullptr, set, c.width, 3);  // nothing may be written
  }
}

TEST_P(PlaneSetTest, ThirtyTwoBitPixelsUseBytesZeroToTwoOnly) {
  setBitCount(32);
  const int width = 5, height = 3;
  std::vector<std::uint8_t> pixels = patternPixels(width, height);
  const std::vector<std::uint8_t> original = pixels;
  PlaneSet set;
  set.planeWidths = {width, width, width};
  set.planeHeights = {height, height, height};
  // The count of 4 has to serve as the step from pixel to pixel while only three planes are
  // filled.
  loadPlanes(pixels.data(), set, width, 4);
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_EQ(set.planes[p][r][c], expectedSample(pixels, width, height, 4, p, r, c));

  // Store different values: bytes 0 to 2 change, byte 3 stays.
  for (Plane& plane : set.planes)
    for (PlaneRow& row : plane)
      for (float& x : row) x = 255.0f - x;
  storePlanes(pixels.data(), set, width, 4);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int b = 0; b < 4; ++b) {
        const std::size_t i = r * rowStride(width) + c * 4 + b;
        // The planes were inverted exactly, so no rounding is involved. Since 255 is odd, 255 - x
        // never equals x, and a colour byte that the store skipped would show.
        EXPECT_EQ(pixels[i], b < 3 ? 255 - original[i] : original[i]) << r << "," << c << " byte " << b;
      }
}

TEST_P(PlaneSetTest, ComponentCountsBelowThreeTreatThatManyPlanes) {
  for (const int count : {1, 2}) {
    SCOPED_TRACE(count);
    setBitCount(static_cast<std::uint16_t>(8 * count));
    const int width = 9, height = 2;
    std::vector<std::uint8_t> pixels = patternPixels(width, height);
    const std::vector<std::uint8_t> original = pixels;
    PlaneSet set;
    set.planeWidths = {width, width, width};
    set.planeHeights = {height, height, height};
    // A single sample of 42 stands in for the planes beyond the count. A load that resized or
    // filled them would break the equality below, as a loaded plane here has 8 rows of 16.
    const Plane untouched(1, PlaneRow{42.0f});
    set.planes[2] = untouched;
    if (count == 1) set.planes[1] = untouched;
    loadPlanes(pixels.data(), set, width, count);
    for (int p = 0; p < count; ++p)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c)
          ASSERT_EQ(set.planes[p][r][c], expectedSample(pixels, width, height, count, p, r, c));
    for (int p = count; p < 3; ++p) EXPECT_EQ(set.planes[p], untouched);

    for (int p = 0; p < count; ++p)
      for (PlaneRow& row : set.planes[p])
        for (float& x : row) x += 1.0f;
    storePlanes(pixels.data(), set, width, count);
    for (int r = 0; r < height; ++r)
      for (int i = 0; i < rowStride(width); ++i) {
        const std::size_t at = r * rowStride(width) + i;
        const bool sample = i < width * count;
        // The min mirrors the upper clamp of the store: a byte of 255 raised by one would be 256
        // and come back as 255.
        const int stored = std::min(original[at] + 1, 255);
        EXPECT_EQ(pixels[at], sample ? stored : original[at]) << "row " << r << " byte " << i;
      }
  }
}

TEST_P(PlaneSetTest, StoreWritesOnlyTheUnextendedAreaOfEachPlane) {
  setBitCount(24);
  const int width = 10, height = 5, stride = 32;
  PlaneSet set;
  set.planeWidths = {width, width, width};
  set.planeHeights = {height, height, height};
  for (int p = 0; p < 3; ++p) {
    // The planes are built by hand at their padded size, with distinct values in the extension, so
    // that a store reaching too far writes something recognisable.
    set.planes[p].assign(8, PlaneRow(16));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 16; ++c) set.planes[p][r][c] = static_cast<float>(p * 80 + r * 16 + c);
  }
  // Samples inside the picture go up to 160 + 64 + 9 = 233, so none of them equals the fill value
  // 0xEE, which is 238, and an unwritten byte can be told from a written one.
  std::vector<std::uint8_t> pixels(height * stride, 0xEE);
  storePlanes(pixels.data(), set, width, 3);
  for (int r = 0; r < height; ++r)
    for (int i = 0; i < stride; ++i) {
      // Pixels are interleaved, so byte 14 of row 2 belongs to column 4 of plane 2 and must hold
      // 160 + 32 + 4 = 196.
      const int c = i / 3, p = i % 3;
      const int expected = i < 30 ? p * 80 + r * 16 + c : 0xEE;
      EXPECT_EQ(pixels[r * stride + i], expected) << "row " << r << " byte " << i;
    }
}

TEST_P(PlaneSetTest, StoreRoundsHalvesUpAndClamps) {
  setBitCount(8);
  const float inf = std::numeric_limits<float>::infinity();
  // Halves go up, not to even: 2.5 gives 3. The float just below one half guards against adding
  // 0.5 in float arithmetic, where the sum rounds to 1.0 and the byte would be 1 instead of 0. NaN
  // of either sign has to give 0.
  const struct {
    float sample;
    int byte;
  } cases[] = {
      {127.5f, 128},
      {254.5f, 255},
      {255.4f, 255},
      {300.0f, 255},
      {-0.4f, 0},
      {-0.6f, 0},
      {-3.0f, 0},
      {2.5f, 3},
      {-2.5f, 0},
      {0.5f, 1},
      {1.5f, 2},
      {0.49999997f, 0},  // the float just below one half
      {1.49999988f, 1},
      {254.499985f, 254},
      {255.0f, 255},
      {0.0f, 0},
      {-0.0f, 0},
      {1e-45f, 0},
      {8388609.0f, 255},
      {3e9f, 255},  // outside the 32-bit range: clamped by sign
      {-3e9f, 0},
      {std::numeric_limits<float>::max(), 255},
      {std::numeric_limits<float>::lowest(), 0},
      {inf, 255},
      {-inf, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  const int width = static_cast<int>(std::size(cases));
  PlaneSet set;
  // Only plane 0 takes part, with one row of exactly the true width: the store reads no extension,
  // so none is provided. The other two planes stay empty and the count of 1 leaves them out.
  set.planeWidths = {width, 0, 0};
  set.planeHeights = {1, 0, 0};
  set.planes[0].assign(1, PlaneRow{});
  for (const auto& c : cases) set.planes[0][0].push_back(c.sample);
  std::vector<std::uint8_t> pixels(rowStride(width), 0x77);
  storePlanes(pixels.data(), set, width, 1);
  for (int i = 0; i < width; ++i) {
    // Every case is checked through the plane store and again through roundSampleToByte alone, so
    // the two cannot drift apart. The bits are printed because neighbouring floats can look alike
    // in decimal.
    EXPECT_EQ(pixels[i], cases[i].byte) << "sample " << cases[i].sample << " (bits " << std::hex
                                        << floatBits(cases[i].sample) << ")";
    EXPECT_EQ(roundSampleToByte(cases[i].sample), cases[i].byte) << "sample " << cases[i].sample;
  }
}

TEST_P(PlaneSetTest, LoadThenStoreReproducesEveryByte) {
  for (const int bitCount : {24, 32, 8}) {
    SCOPED_TRACE(bitCount);
    setBitCount(static_cast<std::uint16_t>(bitCount));
    const int count = bitCount / 8, width = 13, height = 7;
    std::vector<std::uint8_t> pixels = patternPixels(width, height);
    const std::vector<std::uint8_t> original = pixels;
    PlaneSet set;
    set.planeWidths = {width, width, width};
    set.planeHeights = {height, height, height};
    loadPlanes(pixels.data(), set, width, count);
    // Clearing the whole array first means that any original value found afterwards was written by
    // the store, and that bytes it must leave alone stay 0.
    std::fill(pixels.begin(), pixels.end(), 0);
    storePlanes(pixels.data(), set, width, count);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int inRow = static_cast<int>(i % rowStride(width));
      // The second condition matters only for 32-bit pixels: byte 7 of a row has 7 % 4 = 3, the
      // fourth byte of its pixel, and must stay 0. For counts 3 and 1 the remainder is below 3
      // anyway, and only the fill bytes are excluded.
      const bool sample = inRow < width * count && inRow % count < 3;
      EXPECT_EQ(pixels[i], sample ? original[i] : 0) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace brenvik
