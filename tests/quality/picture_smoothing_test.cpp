#include <brenvik/quality/quality.h>

#include "quality/corpus_photo.h"
#include "support/bit_count_scope.h"
#include "support/test_support.h"

#include <unistd.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using brenvik::testing::BitCountScope;
using Bytes = std::vector<std::uint8_t>;

// A grey picture of 100 is Y = 100, Cb + 128 = Cr + 128 = 128. With the zero
// margins, the limited filter refuses the first and last sample of every line
// (their candidates are 26/35 of the value, 20 or more away) and takes the
// second and second-last (38/35 of the value), rows then columns: sample
// (y, x) becomes value * f(y) * f(x), f being 38/35 at positions 1 and n-2
// and 1 elsewhere. Taken back to B, G, R this is a coloured frame one pixel
// inside the edge.
std::array<int, 3> smoothedGrey(double factor) {
  const double y = 100 * factor;
  const double chroma = 128 * factor - 128;
  return {static_cast<int>(std::lround(y + 1.772 * chroma)),
          static_cast<int>(std::lround(y - 0.34414 * chroma - 0.71414 * chroma)),
          static_cast<int>(std::lround(y + 1.402 * chroma))};
}

TEST(SmoothPicture, GreyPictureGetsTheFilteredFrame) {
  const int width = 10, height = 6;
  auto f = [](int k, int n) { return k == 1 || k == n - 2 ? 38.0 / 35.0 : 1.0; };
  for (const int bitCount : {24, 32}) {
    SCOPED_TRACE(::testing::Message() << bitCount << " bits");
    BitCountScope depth(bitCount);
    const int pixelSize = bitCount / 8;
    const int stride = rowStride(width);  // 24 bits: 30 bytes of pixels, 2 fill bytes
    Bytes pixels(stride * height, 0xA5);
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x)
        for (int b = 0; b < 3; ++b) pixels[r * stride + x * pixelSize + b] = 100;
    const Bytes before = pixels;
    smoothPicture(pixels.data(), width, height);
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < width; ++x) {
        const std::array<int, 3> expected = smoothedGrey(f(r, height) * f(x, width));
        for (int b = 0; b < 3; ++b) EXPECT_EQ(pixels[r * stride + x * pixelSize + b], expected[b]) << r << "," << x;
        if (pixelSize == 4) {
          EXPECT_EQ(pixels[r * stride + x * 4 + 3], 0xA5) << "fourth byte of " << r << "," << x;
        }
      }
      for (int i = width * pixelSize; i < stride; ++i) EXPECT_EQ(pixels[r * stride + i], before[r * stride + i]);
    }
  }
  // The three kinds of pixel, for the record.
  EXPECT_EQ(smoothedGrey(1.0), (std::array<int, 3>{100, 100, 100}));
  EXPECT_EQ(smoothedGrey(38.0 / 35.0), (std::array<int, 3>{128, 97, 124}));
  EXPECT_EQ(smoothedGrey(38.0 / 35.0 * 38.0 / 35.0), (std::array<int, 3>{158, 94, 150}));
}

TEST(SmoothPicture, EmptyPictureIsLeftAlone) {
  BitCountScope depth(24);
  Bytes pixels(64, 0x5A);
  smoothPicture(pixels.data(), 0, 4);
  smoothPicture(pixels.data(), 4, 0);
  EXPECT_EQ(pixels, Bytes(64, 0x5A));
}

TEST(SmoothPictureDeathTest, RefusesOtherDepthsAndBadSizes) {
  Bytes pixels(64, 7);
  for (const int bitCount : {0, 1, 8, 16}) {
    BitCountScope depth(bitCount);
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          smoothPicture(pixels.data(), 2, 2);
        },
        ::testing::ExitedWithCode(1), "^Error: smoothPicture needs a 24- or 32-bit picture\n$")
        << bitCount << " bits";
  }
  BitCountScope depth(24);
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        smoothPicture(pixels.data(), 3, -1);
      },
      ::testing::ExitedWithCode(1), "^Error: smoothPicture: width or height out of range\n$");
}

// Photographs against their smoothed versions: a landscape picture with row
// fill bytes and a portrait one (height above width).
TEST(SmoothPicture, PhotographsAgainstTheirSmoothedVersions) {
  for (const char* name : {"chelsea.bmp", "kodim09.bmp"}) {
    SCOPED_TRACE(name);
    brenvik::testing::CorpusPhoto photo;
    ASSERT_TRUE(brenvik::testing::loadCorpusPhoto(name, photo));
    Bytes smoothed = photo.pixels;
    smoothPicture(smoothed.data(), photo.width, photo.height);
    ASSERT_NE(smoothed, photo.pixels);
    const int stride = rowStride(photo.width);
    for (int r = 0; r < photo.height; ++r)
      for (int i = photo.width * 3; i < stride; ++i) ASSERT_EQ(smoothed[r * stride + i], photo.pixels[r * stride + i]);
    brenvik::testing::expectPsnrLineMatchesReference(photo.pixels, smoothed, photo.width, photo.height);
    // The filter never moves a sample by 20 or more, so the result stays
    // close to the photograph.
    const std::array<Extended, 3> psnr =
        comparePicturePsnr(photo.pixels.data(), smoothed.data(), photo.width, photo.height);
    for (const Extended v : psnr) EXPECT_GT(v, 25);
  }
}

}  // namespace
}  // namespace brenvik
