#include <brenvik/colour/colour_transform.h>
#include <brenvik/filters/filters.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/quality/quality.h>

#include "quality/corpus_photo.h"
#include "support/bit_count_scope.h"
#include "support/test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using brenvik::testing::BitCountScope;
using brenvik::testing::captureStdout;
using Bytes = std::vector<std::uint8_t>;

// Blue 100 against blue 110: the second picture's Y, Cb + 128, Cr + 128 are
// about 101.14, 133, 127.1869 against 100, 128, 128.
TEST(ComparePictures, OnePixelPictures) {
  {
    BitCountScope depth(24);
    const Bytes first = {100, 100, 100, 0};  // one pixel and the row's fill byte
    const Bytes second = {110, 100, 100, 0};
    EXPECT_EQ(captureStdout([&] { comparePictures(first.data(), second.data(), 1, 1); }),
              "PSNR(0)=46.99 PSNR(1)=34.15 PSNR(2)=49.93 \n");
  }
  {
    // A 32-bit picture compares its first three bytes; the fourth is never
    // read, so different values there change nothing.
    BitCountScope depth(32);
    const Bytes first = {100, 100, 100, 0};
    const Bytes second = {110, 100, 100, 255};
    EXPECT_EQ(captureStdout([&] { comparePictures(first.data(), second.data(), 1, 1); }),
              "PSNR(0)=46.99 PSNR(1)=34.15 PSNR(2)=49.93 \n");
    EXPECT_EQ(captureStdout([&] { comparePictures(first.data(), first.data(), 1, 1); }),
              "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n");
  }
}

// A 6 x 5 picture against a copy with one changed pixel: the line follows
// the plain computation, and the row fill bytes are not compared.
TEST(ComparePictures, ComparesOnlyThePixelsOfEachRow) {
  BitCountScope depth(24);
  const int stride = rowStride(6);  // 18 bytes of pixels, 2 fill bytes
  Bytes first(stride * 5);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 29 % 251);
  Bytes second = first;
  second[3 * stride + 4 * 3 + 2] ^= 0x40;  // red of pixel (3, 4)
  Bytes secondWithOtherFill = second;
  for (int r = 0; r < 5; ++r) secondWithOtherFill[r * stride + 18] ^= 0xFF;

  const std::array<double, 3> expected = brenvik::testing::referencePsnr(first, second, 6, 5);
  const std::array<Extended, 3> psnr = comparePicturePsnr(first.data(), second.data(), 6, 5);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<double>(psnr[k]), expected[k], 1e-4) << "component " << k;
  char line[128];
  std::snprintf(line, sizeof line, "PSNR(0)=%5.2Lf PSNR(1)=%5.2Lf PSNR(2)=%5.2Lf \n", psnr[0], psnr[1], psnr[2]);
  EXPECT_EQ(captureStdout([&] { comparePictures(first.data(), secondWithOtherFill.data(), 6, 5); }), line);

  // The same pictures with four bytes a pixel, different fourth bytes in the
  // two, give the same values to the last bit.
  auto widen = [&](const Bytes& narrow, std::uint8_t fourth) {
    Bytes wide(6 * 4 * 5);
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < 6; ++x) {
        for (int b = 0; b < 3; ++b) wide[r * 24 + x * 4 + b] = narrow[r * stride + x * 3 + b];
        wide[r * 24 + x * 4 + 3] = static_cast<std::uint8_t>(fourth + r * 6 + x);
      }
    return wide;
  };
  BitCountScope wideDepth(32);
  const Bytes wideFirst = widen(first, 0);
  const Bytes wideSecond = widen(second, 100);
  const std::array<Extended, 3> widePsnr = comparePicturePsnr(wideFirst.data(), wideSecond.data(), 6, 5);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(widePsnr[k], psnr[k]) << "component " << k;
}

// comparePicturePsnr to the last bit: both pictures loaded, taken to Y,
// Cb + 128, Cr + 128 with the post-offset (0, 128, 128), then the sums
// written out. The offset never changes a difference, only the rounding of the
// samples, so the check shows that it is there where the printed two decimals
// cannot.
TEST(ComparePictures, ValuesAreExactToTheLastBit) {
  BitCountScope depth(24);
  const int width = 6, height = 5, stride = rowStride(width);
  Bytes first(stride * height), second(stride * height);
  std::uint32_t seed = 99;
  for (std::size_t i = 0; i < first.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    first[i] = static_cast<std::uint8_t>(seed >> 24);
    second[i] = static_cast<std::uint8_t>(first[i] ^ ((seed >> 12) & 7));
  }
  auto reference = [&](float chroma) {
    const float none[3] = {0, 0, 0};
    const float post[3] = {0, chroma, chroma};
    PlaneSet a, b;
    a.planeWidths.fill(width);
    a.planeHeights.fill(height);
    b.planeWidths = a.planeWidths;
    b.planeHeights = a.planeHeights;
    loadPlanes(first.data(), a, width, 3);
    loadPlanes(second.data(), b, width, 3);
    colourTransformPlanes(a.planes, width, height, forwardColourMatrix.data(), none, post);
    colourTransformPlanes(b.planes, width, height, forwardColourMatrix.data(), none, post);
    std::array<Extended, 3> psnr{};
    for (int p = 0; p < 3; ++p) {
      const Extended w = (1.0L / height) / width;
      Extended saa = 0, sab = 0, sbb = 0;
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
          const Extended x = a.planes[p][r][c], y = b.planes[p][r][c];
          saa = saa + (x * x) * w;
          sab = sab + (x * y) * w;
          sbb = sbb + (y * y) * w;
        }
      volatile Extended peak = 65025;
      psnr[p] = (std::log10(static_cast<Extended>(peak)) - std::log10((saa - 2 * sab) + sbb)) * 10;
    }
    return psnr;
  };
  const std::array<Extended, 3> expected = reference(128);
  const std::array<Extended, 3> withoutOffset = reference(0);
  ASSERT_NE(withoutOffset[1], expected[1]);
  ASSERT_NE(withoutOffset[2], expected[2]);
  const std::array<Extended, 3> psnr = comparePicturePsnr(first.data(), second.data(), width, height);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(psnr[p], expected[p]) << "component " << p;
}

TEST(ComparePictures, EmptyPicturesHaveNoError) {
  BitCountScope depth(24);
  const Bytes none;
  EXPECT_EQ(captureStdout([&] { comparePictures(none.data(), none.data(), 0, 7); }),
            "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n");
  EXPECT_EQ(captureStdout([&] { comparePictures(none.data(), none.data(), 7, 0); }),
            "PSNR(0)=  inf PSNR(1)=  inf PSNR(2)=  inf \n");
}

TEST(ComparePicturesDeathTest, RefusesOtherDepthsAndBadSizes) {
  const Bytes pixels(64, 7);
  for (const int bitCount : {0, 1, 8, 16}) {
    BitCountScope depth(bitCount);
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          comparePictures(pixels.data(), pixels.data(), 2, 2);
        },
        ::testing::ExitedWithCode(1), "^Error: comparePictures needs 24- or 32-bit pictures\n$")
        << bitCount << " bits";
  }
  BitCountScope depth(24);
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        comparePictures(pixels.data(), pixels.data(), -2, 2);
      },
      ::testing::ExitedWithCode(1), "^Error: comparePictures: width or height out of range\n$");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        comparePictures(pixels.data(), pixels.data(), 2, -1);
      },
      ::testing::ExitedWithCode(1), "^Error: comparePictures: width or height out of range\n$");
}

TEST(ComparePictures, PhotographAgainstItsPixelSmoothedCopy) {
  // chelsea is 451 pixels wide: every row ends in three fill bytes.
  brenvik::testing::CorpusPhoto photo;
  ASSERT_TRUE(brenvik::testing::loadCorpusPhoto("chelsea.bmp", photo));
  Bytes smoothed = photo.pixels;
  smoothPixelArray(smoothed.data(), photo.width, photo.height);
  ASSERT_NE(smoothed, photo.pixels);
  brenvik::testing::expectPsnrLineMatchesReference(photo.pixels, smoothed, photo.width, photo.height);
}

}  // namespace
}  // namespace brenvik
