#include <brenvik/filters/filters.h>

#include "support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using brenvik::testing::floatBits;

// A full-size plane set for a W x H picture (every plane paddedSize(H) rows of
// paddedSize(W) samples) whose samples all differ: plane p, row y, column x
// holds a value that no other position holds, not a whole number, so that a
// misplaced read or a rounding in the wrong place shows.
struct TestPlanes {
  TestPlanes(int width, int height) {
    for (int p = 0; p < 3; ++p) {
      planes[p].assign(paddedSize(height), PlaneRow(paddedSize(width)));
      for (int y = 0; y < paddedSize(height); ++y)
        for (int x = 0; x < paddedSize(width); ++x) planes[p][y][x] = original(p, y, x);
    }
    planeWidths.fill(width);
    planeHeights.fill(height);
  }
  static float original(int p, int y, int x) {
    return static_cast<float>(p * 1000 + y * 37 + x * 3) + static_cast<float>((y * 7 + x * 5 + p) % 11) / 7.0f;
  }
  std::array<Plane, 3> planes;
  std::array<int, 3> planeWidths{};
  std::array<int, 3> planeHeights{};
};

float average4(float a, float b, float c, float d) {
  return static_cast<float>((((static_cast<long double>(a) + b) + c) + d) * 0.25L);
}
float average2(float a, float b) { return static_cast<float>((static_cast<long double>(a) + b) * 0.5L); }

struct Size {
  int width, height;
};

// Plane 0 and its dimensions, and every plane at or beyond componentCount,
// are exactly as TestPlanes made them.
void expectUntreatedPlanesKept(const TestPlanes& t, int width, int height, int componentCount) {
  EXPECT_EQ(t.planeWidths[0], width);
  EXPECT_EQ(t.planeHeights[0], height);
  for (int p = 0; p < 3; ++p) {
    if (p != 0 && p < componentCount) continue;
    if (p != 0) {
      EXPECT_EQ(t.planeWidths[p], width) << "plane " << p;
      EXPECT_EQ(t.planeHeights[p], height) << "plane " << p;
    }
    for (int y = 0; y < paddedSize(height); ++y)
      for (int x = 0; x < paddedSize(width); ++x)
        ASSERT_EQ(floatBits(t.planes[p][y][x]), floatBits(TestPlanes::original(p, y, x))) << p << ":" << y << "," << x;
  }
}

TEST(DownsamplePlanes, AveragesTwoByTwoBlocks) {
  TestPlanes t(16, 16);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 16; y += 2)
      for (int x = 0; x < 16; x += 2) {
        t.planes[p][y][x] = 1;
        t.planes[p][y + 1][x] = 2;
        t.planes[p][y][x + 1] = 3;
        t.planes[p][y + 1][x + 1] = 4;
      }
  downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 3);
  for (int p = 1; p < 3; ++p) {
    EXPECT_EQ(t.planeWidths[p], 8);
    EXPECT_EQ(t.planeHeights[p], 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(t.planes[p][y][x], 2.5f) << p << ":" << y << "," << x;
  }
  expectUntreatedPlanesKept(t, 16, 16, 3);
}

// The four samples are summed in extended precision and rounded once: in
// float, 1 + 2^-24 + 2^-24 would round back to 1 at each step.
TEST(DownsamplePlanes, SumsInExtendedPrecision) {
  TestPlanes t(16, 16);
  t.planes[1][0][0] = 1.0f;
  t.planes[1][1][0] = std::ldexp(1.0f, -24);
  t.planes[1][0][1] = std::ldexp(1.0f, -24);
  t.planes[1][1][1] = 0.0f;
  downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 2);
  EXPECT_EQ(floatBits(t.planes[1][0][0]), 0x3E800001u);  // 0.25 + 2^-25
}

// Every size against the plain definition: the new plane, over its whole new
// padded area, is the 2 x 2 average of the old padded plane at
// (min(y, h-1), min(x, w-1)); samples beyond the new padded area keep their
// old values.
TEST(DownsamplePlanes, HalvesAndPadsEverySize) {
  const Size sizes[] = {{20, 12}, {9, 7}, {1, 1}, {16, 16}, {17, 9}, {2, 3}, {8, 1}, {0, 0}, {0, 5}};
  for (const Size s : sizes) {
    for (const int componentCount : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << ", " << componentCount << " components");
      TestPlanes t(s.width, s.height);
      downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, componentCount);
      expectUntreatedPlanesKept(t, s.width, s.height, componentCount);
      const int w = (s.width + 1) / 2;
      const int h = (s.height + 1) / 2;
      for (int p = 1; p < std::min(componentCount, 3); ++p) {
        EXPECT_EQ(t.planeWidths[p], w);
        EXPECT_EQ(t.planeHeights[p], h);
        for (int y = 0; y < paddedSize(s.height); ++y)
          for (int x = 0; x < paddedSize(s.width); ++x) {
            float expected = TestPlanes::original(p, y, x);
            if (y < paddedSize(h) && x < paddedSize(w)) {
              const int sy = 2 * std::min(y, h - 1);
              const int sx = 2 * std::min(x, w - 1);
              expected = average4(TestPlanes::original(p, sy, sx), TestPlanes::original(p, sy + 1, sx),
                                  TestPlanes::original(p, sy, sx + 1), TestPlanes::original(p, sy + 1, sx + 1));
            }
            ASSERT_EQ(floatBits(t.planes[p][y][x]), floatBits(expected)) << p << ":" << y << "," << x;
          }
      }
    }
  }
}

TEST(DownsamplePlanes, TwentyByTwelveIsPaddedByRepeatingTheLastColumnAndRow) {
  TestPlanes t(20, 12);
  downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 3);
  EXPECT_EQ(t.planeWidths[1], 10);
  EXPECT_EQ(t.planeHeights[1], 6);
  const Plane& s = t.planes[1];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const float edge = s[std::min(y, 5)][std::min(x, 9)];
      EXPECT_EQ(s[y][x], edge) << y << "," << x;
    }
  // The corner of the averaged 12 x 8 area was overwritten by the padding.
  EXPECT_NE(s[7][11], average4(TestPlanes::original(1, 14, 22), TestPlanes::original(1, 15, 22),
                               TestPlanes::original(1, 14, 23), TestPlanes::original(1, 15, 23)));
}

// Every full-size sample (y, x) takes half-size sample (y / 2, x / 2), also
// for a width or height of 1; nothing beyond W x H changes.
TEST(UpsamplePlanesByCopy, ReplicatesEverySize) {
  const Size sizes[] = {{5, 3}, {8, 8}, {9, 7}, {4, 5}, {2, 2}, {1, 1}, {1, 6}, {6, 1}, {0, 3}, {3, 0}};
  for (const Size s : sizes) {
    for (const int componentCount : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << ", " << componentCount << " components");
      TestPlanes t(s.width, s.height);
      for (int p = 1; p < 3; ++p) {
        t.planeWidths[p] = (s.width + 1) / 2;
        t.planeHeights[p] = (s.height + 1) / 2;
      }
      upsamplePlanesByCopy(t.planes, t.planeWidths, t.planeHeights, componentCount);
      for (int p = 1; p < 3; ++p) {
        const bool treated = p < componentCount;
        EXPECT_EQ(t.planeWidths[p], treated ? s.width : (s.width + 1) / 2);
        EXPECT_EQ(t.planeHeights[p], treated ? s.height : (s.height + 1) / 2);
        for (int y = 0; y < paddedSize(s.height); ++y)
          for (int x = 0; x < paddedSize(s.width); ++x) {
            const bool inside = treated && y < s.height && x < s.width;
            const float expected = inside ? TestPlanes::original(p, y / 2, x / 2) : TestPlanes::original(p, y, x);
            ASSERT_EQ(floatBits(t.planes[p][y][x]), floatBits(expected)) << p << ":" << y << "," << x;
          }
      }
      t.planeWidths[1] = t.planeWidths[2] = s.width;
      t.planeHeights[1] = t.planeHeights[2] = s.height;
      expectUntreatedPlanesKept(t, s.width, s.height, 4);
    }
  }
}

TEST(UpsamplePlanesByCopy, FiveByThreeTakesRowOneAndColumnTwoForTheOddEdges) {
  TestPlanes t(5, 3);
  upsamplePlanesByCopy(t.planes, t.planeWidths, t.planeHeights, 3);
  EXPECT_EQ(t.planes[1][2][4], TestPlanes::original(1, 1, 2));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(t.planes[2][2][x], TestPlanes::original(2, 1, x / 2));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(t.planes[2][y][4], TestPlanes::original(2, y / 2, 2));
}

TEST(UpsamplePlanesByInterpolation, SpreadsAndAveragesARow) {
  TestPlanes t(8, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t.planes[1][y][x] = static_cast<float>(10 * x);
  upsamplePlanesByInterpolation(t.planes, t.planeWidths, t.planeHeights, 2);
  // Columns 0 .. 6 are interpolated; column 7 has no right neighbour and
  // repeats column 6, and row 7 repeats row 6.
  const float expected[8] = {0, 5, 10, 15, 20, 25, 30, 30};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.planes[1][y][x], expected[x]) << y << "," << x;
}

// Reference for one sample of the filled area, the slow obvious way: spread
// samples where both coordinates are even, the mean of the two spread
// neighbours in the row where only x is odd, and the mean of the row values
// above and below where y is odd.
float interpolated(int p, int y, int x) {
  auto rowValue = [p](int ry, int rx) {
    if (rx % 2 == 0) return TestPlanes::original(p, ry / 2, rx / 2);
    return average2(TestPlanes::original(p, ry / 2, (rx - 1) / 2), TestPlanes::original(p, ry / 2, (rx + 1) / 2));
  };
  if (y % 2 == 0) return rowValue(y, x);
  return average2(rowValue(y - 1, x), rowValue(y + 1, x));
}

// The filled area runs to the last spread sample in each direction (columns
// 0 .. 2(W/2)-2, rows 0 .. 2(H/2)-2, a single column or row for a size of 1);
// the rest of W x H repeats its nearest filled sample, so no sample inside
// W x H keeps what it held before. Nothing beyond W x H changes.
TEST(UpsamplePlanesByInterpolation, FillsEverySampleOfEverySize) {
  const Size sizes[] = {{8, 8}, {7, 5}, {9, 3}, {1, 5}, {5, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {16, 9}, {0, 4}};
  for (const Size s : sizes) {
    for (const int componentCount : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << ", " << componentCount << " components");
      TestPlanes t(s.width, s.height);
      upsamplePlanesByInterpolation(t.planes, t.planeWidths, t.planeHeights, componentCount);
      const int filledWidth = s.width == 1 ? 1 : 2 * (s.width / 2) - 1;
      const int filledHeight = s.height == 1 ? 1 : 2 * (s.height / 2) - 1;
      for (int p = 1; p < std::min(componentCount, 3); ++p)
        for (int y = 0; y < paddedSize(s.height); ++y)
          for (int x = 0; x < paddedSize(s.width); ++x) {
            const bool inside = y < s.height && x < s.width;
            const float expected = inside ? interpolated(p, std::min(y, filledHeight - 1), std::min(x, filledWidth - 1))
                                          : TestPlanes::original(p, y, x);
            ASSERT_EQ(floatBits(t.planes[p][y][x]), floatBits(expected)) << p << ":" << y << "," << x;
          }
      expectUntreatedPlanesKept(t, s.width, s.height, componentCount);
    }
  }
}

TEST(ComponentResampling, DownsampleThenCopyGivesBlockAverages) {
  TestPlanes t(16, 8);
  downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 3);
  upsamplePlanesByCopy(t.planes, t.planeWidths, t.planeHeights, 3);
  for (int p = 1; p < 3; ++p) {
    EXPECT_EQ(t.planeWidths[p], 16);
    EXPECT_EQ(t.planeHeights[p], 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const int by = y & ~1;
        const int bx = x & ~1;
        const float expected = average4(TestPlanes::original(p, by, bx), TestPlanes::original(p, by + 1, bx),
                                        TestPlanes::original(p, by, bx + 1), TestPlanes::original(p, by + 1, bx + 1));
        EXPECT_EQ(floatBits(t.planes[p][y][x]), floatBits(expected)) << p << ":" << y << "," << x;
      }
  }
  expectUntreatedPlanesKept(t, 16, 8, 3);
}

// A plane without the rows or columns an operation walks is refused instead
// of being written out of bounds.
TEST(ComponentResamplingDeathTest, RefusesPlanesThatAreTooSmall) {
  auto shortPlane = [] {
    TestPlanes t(16, 16);
    t.planes[2].resize(15);
    return t;
  };
  auto narrowRow = [] {
    TestPlanes t(16, 16);
    t.planes[1][3].resize(12);
    return t;
  };
  auto negativeWidth = [] {
    TestPlanes t(16, 16);
    t.planeWidths[1] = -3;
    return t;
  };
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TestPlanes t = shortPlane();
        downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 3);
      },
      ::testing::ExitedWithCode(1), "^Error: downsamplePlanes: plane smaller than its padded size\n$");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TestPlanes t = negativeWidth();
        downsamplePlanes(t.planes, t.planeWidths, t.planeHeights, 3);
      },
      ::testing::ExitedWithCode(1), "^Error: downsamplePlanes: plane smaller than its padded size\n$");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TestPlanes t = narrowRow();
        upsamplePlanesByCopy(t.planes, t.planeWidths, t.planeHeights, 3);
      },
      ::testing::ExitedWithCode(1), "^Error: upsamplePlanesByCopy: plane smaller than the full-size picture\n$");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TestPlanes t = shortPlane();
        upsamplePlanesByInterpolation(t.planes, t.planeWidths, t.planeHeights, 3);
      },
      ::testing::ExitedWithCode(1),
      "^Error: upsamplePlanesByInterpolation: plane smaller than the full-size picture\n$");
}

}  // namespace
}  // namespace brenvik
