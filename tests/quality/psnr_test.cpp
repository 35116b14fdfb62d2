#include <brenvik/quality/quality.h>

#include "support/test_support.h"

#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using brenvik::testing::captureStdout;

struct PlanePair {
  // Two plane sets of width x height, padded to whole blocks as loadPlanes
  // makes them, all samples `value`.
  PlanePair(int width, int height, float value = 0) {
    for (int p = 0; p < 3; ++p) {
      first[p].assign(paddedSize(height), PlaneRow(paddedSize(width), value));
      second[p].assign(paddedSize(height), PlaneRow(paddedSize(width), value));
    }
    widths.fill(width);
    heights.fill(height);
  }
  std::string printed(int componentCount) const {
    return captureStdout([&] { printPsnr(first, second, widths, heights, componentCount); });
  }
  std::array<Plane, 3> first, second;
  std::array<int, 3> widths{}, heights{};
};

// A PSNR of 100 or more is printed in full, one below 10 is padded to five
// characters, a negative one keeps its sign: the mse of a single sample 0
// against d is d^2 exactly, so PSNR = 10 log10(65025 / d^2).
TEST(PrintPsnr, FieldIsAtLeastFiveCharactersWide) {
  const struct {
    float difference;
    const char* line;
  } cases[] = {
      {0.0001f, "PSNR(0)=128.13 \n"}, {0.001f, "PSNR(0)=108.13 \n"},  {0.01f, "PSNR(0)=88.13 \n"},
      {1.0f, "PSNR(0)=48.13 \n"},     {100.0f, "PSNR(0)= 8.13 \n"},   {200.0f, "PSNR(0)= 2.11 \n"},
      {255.0f, "PSNR(0)= 0.00 \n"},   {1000.0f, "PSNR(0)=-11.87 \n"},
  };
  for (const auto& c : cases) {
    PlanePair pair(1, 1);
    pair.second[0][0][0] = c.difference;
    EXPECT_EQ(pair.printed(1), c.line) << c.difference;
  }
}

// One entry per component in component order, each ended by a blank, then
// the line end; componentCount above 3 counts as 3.
TEST(PrintPsnr, PrintsOneEntryPerComponentInOrder) {
  PlanePair pair(1, 1);
  pair.second[0][0][0] = 1.0f;    // 48.13
  pair.second[1][0][0] = 100.0f;  // 8.13
  pair.second[2][0][0] = 0.01f;   // 88.13
  EXPECT_EQ(pair.printed(0), "\n");
  EXPECT_EQ(pair.printed(1), "PSNR(0)=48.13 \n");
  EXPECT_EQ(pair.printed(2), "PSNR(0)=48.13 PSNR(1)= 8.13 \n");
  EXPECT_EQ(pair.printed(3), "PSNR(0)=48.13 PSNR(1)= 8.13 PSNR(2)=88.13 \n");
  EXPECT_EQ(pair.printed(4), "PSNR(0)=48.13 PSNR(1)= 8.13 PSNR(2)=88.13 \n");
}

// The mean runs over the unextended W x H area only: the padding (here a
// 3 x 2 area in 8 x 8 planes) may differ wildly without changing anything.
TEST(PrintPsnr, IgnoresTheExtendedPositions) {
  PlanePair clean(3, 2, 50.0f);
  PlanePair noisy(3, 2, 50.0f);
  for (PlanePair* pair : {&clean, &noisy}) {
    pair->second[0][1][2] = 53.0f;  // mse 9 / 6
    pair->second[1][0][0] = 44.0f;  // mse 36 / 6
  }
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (y >= 2 || x >= 3) {
          noisy.first[p][y][x] = static_cast<float>(y * 31 + x);
          noisy.second[p][y][x] = -1000.0f;
        }
  EXPECT_EQ(noisy.printed(3), clean.printed(3));
  EXPECT_EQ(clean.printed(3), "PSNR(0)=46.37 PSNR(1)=40.35 PSNR(2)=  inf \n");
}

// Where the logarithm is not defined the entry is +infinity: identical
// components (mse exactly 0), components with no samples, and an mse that
// rounding made negative. No division by zero and no invalid operation is
// performed on the way.
TEST(PrintPsnr, PrintsInfinityWhereThereIsNoError) {
  PlanePair identical(5, 3, 77.3f);
  PlanePair emptyWidth(0, 4);
  PlanePair emptyHeight(4, 0);
  // After the first sample the sums stand at 2^79, whose last place is 2^16:
  // (255 * 255) / 2 rounds down, (255 * 258) / 2 and (258 * 258) / 2 round
  // up, so (saa - 2 sab) + sbb comes out as -2^16 although the pictures
  // differ.
  PlanePair negative(2, 1);
  for (int p = 0; p < 3; ++p) {
    negative.first[p][0][0] = negative.second[p][0][0] = std::ldexp(1.0f, 40);
    negative.first[p][0][1] = 255.0f;
    negative.second[p][0][1] = 258.0f;
  }
  for (const PlanePair* pair : {&identical, &emptyWidth, &emptyHeight, &negative}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::array<Extended, 3> psnr = psnrValues(pair->first, pair->second, pair->widths, pair->heights, 3);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
    for (const Extended v : psnr) EXPECT_EQ(v, std::numeric_limits<Extended>::infinity());
    EXPECT_EQ(pair->printed(3), "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n");
  }
}

TEST(PrintPsnr, PrintsTheValuesOfPsnrValues) {
  PlanePair pair(7, 5, 12.5f);
  pair.second[0][4][6] = 13.0f;
  pair.second[1][0][3] = 140.25f;
  pair.second[2][2][2] = 0.0f;
  const std::array<Extended, 3> psnr = psnrValues(pair.first, pair.second, pair.widths, pair.heights, 3);
  char expected[128];
  std::snprintf(expected, sizeof expected, "PSNR(0)=%5.2Lf PSNR(1)=%5.2Lf PSNR(2)=%5.2Lf \n", psnr[0], psnr[1],
                psnr[2]);
  EXPECT_EQ(pair.printed(3), expected);
  EXPECT_EQ(captureStdout([&] { printPsnrLine(psnr, 3); }), expected);
  // The values themselves, against 10 log10(255^2 / mse) with the mse of the
  // single differing sample over the 35 positions.
  EXPECT_NEAR(static_cast<double>(psnr[0]), 10 * std::log10(65025.0 * 35 / (0.5 * 0.5)), 1e-12);
  EXPECT_NEAR(static_cast<double>(psnr[1]), 10 * std::log10(65025.0 * 35 / (127.75 * 127.75)), 1e-12);
  EXPECT_NEAR(static_cast<double>(psnr[2]), 10 * std::log10(65025.0 * 35 / (12.5 * 12.5)), 1e-12);
}

// psnrValues to the last bit of its extended result, against the
// computation written out: the weight (1 / H) / W, the three sums over the
// rows and within them the columns, mse = (saa - 2 sab) + sbb, the library's
// log10 of 65025. The fixture (7 x 3 in 8 x 8 planes) is chosen so that each
// plausible variant lands on other bits.
TEST(PrintPsnr, ValuesAreExactToTheLastBit) {
  const int width = 7, height = 3;
  PlanePair pair(width, height);
  const std::uint32_t seeds[3] = {2, 10, 14};
  for (int p = 0; p < 3; ++p) {
    std::uint32_t seed = seeds[p];
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        seed = seed * 1664525u + 1013904223u;
        pair.first[p][r][c] = static_cast<float>(seed >> 24) * 0.7f + 0.1f;
        seed = seed * 1664525u + 1013904223u;
        pair.second[p][r][c] = pair.first[p][r][c] + static_cast<float>(static_cast<int>(seed >> 28) - 8) * 0.37f;
      }
  }
  enum Variant { described, productWeight, fromDifferences, otherGrouping, columnsOuter };
  auto reference = [&](int p, Variant variant) {
    const Extended w = variant == productWeight ? 1.0L / (height * width) : (1.0L / height) / width;
    Extended saa = 0, sab = 0, sbb = 0, sdd = 0;
    for (int i = 0; i < width * height; ++i) {
      const int r = variant == columnsOuter ? i % height : i / width;
      const int c = variant == columnsOuter ? i / height : i % width;
      const Extended a = pair.first[p][r][c], b = pair.second[p][r][c];
      saa = saa + (a * a) * w;
      sab = sab + (a * b) * w;
      sbb = sbb + (b * b) * w;
      sdd = sdd + ((a - b) * (a - b)) * w;
    }
    const Extended mse = variant == fromDifferences ? sdd
                         : variant == otherGrouping ? (saa + sbb) - 2 * sab
                                                    : (saa - 2 * sab) + sbb;
    volatile Extended peak = 65025;  // through the run-time log10, as the engine takes it
    return (std::log10(static_cast<Extended>(peak)) - std::log10(mse)) * 10;
  };
  const std::array<Extended, 3> psnr = psnrValues(pair.first, pair.second, pair.widths, pair.heights, 3);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const Extended expected = reference(p, described);
    for (const Variant v : {productWeight, fromDifferences, otherGrouping, columnsOuter})
      ASSERT_NE(reference(p, v), expected) << "variant " << v << " is told apart";
    EXPECT_EQ(psnr[p], expected);
  }
}

TEST(PrintPsnrDeathTest, RefusesPlanesSmallerThanTheirDimensions) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        PlanePair pair(8, 8);
        pair.second[1].resize(5);
        printPsnr(pair.first, pair.second, pair.widths, pair.heights, 3);
      },
      ::testing::ExitedWithCode(1), "^Error: printPsnr: plane smaller than its width and height\n$");
}

// psnrValues pinned to the bit over many sizes, where the weight
// (1 / height) / width takes every kind of rounding: a 64-bit digest of the
// 10 significant bytes of every result, on pixel-like samples.
TEST(PsnrValues, ArePinnedToTheBitOverManySizes) {
  std::mt19937 random(62);
  std::uint64_t digest = 14695981039346656037ull;
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 1 + static_cast<int>(random() % 70);
    const int height = 1 + static_cast<int>(random() % 50);
    PlanePair pair(width, height);
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
          const float a = static_cast<float>(random() % 256);
          pair.first[p][r][c] = a;
          pair.second[p][r][c] = a + static_cast<float>(static_cast<int>(random() % 9) - 4) * 0.375f;
        }
    const std::array<Extended, 3> psnr = psnrValues(pair.first, pair.second, pair.widths, pair.heights, 3);
    for (const Extended& value : psnr) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
      for (int k = 0; k < 10; ++k) digest = (digest ^ bytes[k]) * 1099511628211ull;
    }
  }
  EXPECT_EQ(digest, 6379498027412103704u);
}

}  // namespace
}  // namespace brenvik
