#include <brenvik/filters/filters.h>
#include <brenvik/frontend/picture_headers.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture in memory with the depth set in pictureHeaders for as long as it
// lives; the fill bytes at the row ends and the fourth byte of 32-bit pixels
// start as 0xA5 so that any write to them shows.
struct TestPicture {
  TestPicture(int width, int height, int bitCount) : width(width), height(height), bitCount(bitCount) {
    savedBitCount = pictureHeaders.infoHeader.biBitCount;
    pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
    stride = rowStride(width);
    pixels.assign(static_cast<std::size_t>(stride) * height, 0xA5);
  }
  ~TestPicture() { pictureHeaders.infoHeader.biBitCount = savedBitCount; }
  std::uint8_t& at(int row, int column, int byte) { return pixels[row * stride + column * (bitCount / 8) + byte]; }

  int width, height, bitCount, stride;
  std::uint16_t savedBitCount;
  Bytes pixels;
};

// Every line through the filter, with its expected result after one pass.
struct LineCase {
  Bytes in;
  Bytes out;
};

const LineCase lineCases[] = {
    {{100, 100, 100, 100, 100, 100, 100, 100}, {74, 109, 100, 100, 100, 100, 109, 74}},
    {{255, 255, 255, 255, 255, 255, 255, 255}, {189, 255, 255, 255, 255, 255, 255, 189}},
    {{0, 0, 0, 0, 200, 200, 200, 200}, {0, 0, 0, 51, 149, 217, 217, 149}},
    {{10, 20, 30, 40, 50, 60, 70, 80}, {9, 20, 30, 40, 50, 60, 78, 58}},
    {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    // Lines shorter than five pixels: the same formula, zeros beyond the ends.
    {{200}, {97}},
    {{200, 100}, {131, 117}},
    {{200, 100, 50}, {127, 134, 41}},
    {{200, 100, 50, 25}, {127, 132, 50, 21}},
};

Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// In a picture of five identical rows, the middle row sees the column pass
// as (70 v + 35) / 70 = v, so it shows the row pass alone; likewise the middle
// column of five identical columns shows the column pass alone. Blue carries
// the line, green the line reversed, red a constant 0.
TEST(SmoothPixelArray, FiltersEachColourByteAlongRowsAndColumns) {
  for (const int bitCount : {24, 32}) {
    for (const LineCase& c : lineCases) {
      const int n = static_cast<int>(c.in.size());
      SCOPED_TRACE(::testing::Message() << bitCount << " bits, line of " << n);
      const Bytes inReversed = reversed(c.in);
      const Bytes outReversed = reversed(c.out);
      {
        TestPicture rows(n, 5, bitCount);
        for (int r = 0; r < 5; ++r)
          for (int k = 0; k < n; ++k) {
            rows.at(r, k, 0) = c.in[k];
            rows.at(r, k, 1) = inReversed[k];
            rows.at(r, k, 2) = 0;
          }
        smoothPixelArray(rows.pixels.data(), n, 5);
        for (int k = 0; k < n; ++k) {
          EXPECT_EQ(rows.at(2, k, 0), c.out[k]) << "row, blue, position " << k;
          EXPECT_EQ(rows.at(2, k, 1), outReversed[k]) << "row, green, position " << k;
        }
        for (int r = 0; r < 5; ++r)
          for (int k = 0; k < n; ++k) EXPECT_EQ(rows.at(r, k, 2), 0);
      }
      {
        TestPicture columns(5, n, bitCount);
        for (int k = 0; k < n; ++k)
          for (int x = 0; x < 5; ++x) {
            columns.at(k, x, 0) = c.in[k];
            columns.at(k, x, 1) = inReversed[k];
            columns.at(k, x, 2) = 0;
          }
        smoothPixelArray(columns.pixels.data(), 5, n);
        for (int k = 0; k < n; ++k) {
          EXPECT_EQ(columns.at(k, 2, 0), c.out[k]) << "column, blue, position " << k;
          EXPECT_EQ(columns.at(k, 2, 1), outReversed[k]) << "column, green, position " << k;
        }
      }
    }
  }
}

TEST(SmoothPixelArray, FlatEightByEightPicture) {
  const std::uint8_t expected[8][8] = {
      {55, 81, 74, 74, 74, 74, 81, 55},       {80, 118, 109, 109, 109, 109, 118, 80},
      {74, 109, 100, 100, 100, 100, 109, 74}, {74, 109, 100, 100, 100, 100, 109, 74},
      {74, 109, 100, 100, 100, 100, 109, 74}, {74, 109, 100, 100, 100, 100, 109, 74},
      {80, 118, 109, 109, 109, 109, 118, 80}, {55, 81, 74, 74, 74, 74, 81, 55},
  };
  TestPicture picture(8, 8, 24);
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x)
      for (int b = 0; b < 3; ++b) picture.at(r, x, b) = 100;
  smoothPixelArray(picture.pixels.data(), 8, 8);
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x)
      for (int b = 0; b < 3; ++b) EXPECT_EQ(picture.at(r, x, b), expected[r][x]) << r << "," << x << " byte " << b;
}

// Row fill bytes (24 bits, width 5: 15 bytes of pixels in a 16-byte row) and
// the fourth byte of 32-bit pixels are never read or written, and a 32-bit
// picture gets the same colour bytes as the 24-bit one.
TEST(SmoothPixelArray, LeavesFillBytesAndFourthByteAlone) {
  TestPicture p24(5, 7, 24);
  TestPicture p32(5, 7, 32);
  for (int r = 0; r < 7; ++r)
    for (int x = 0; x < 5; ++x)
      for (int b = 0; b < 3; ++b) {
        const auto v = static_cast<std::uint8_t>((r * 37 + x * 91 + b * 53) % 256);
        p24.at(r, x, b) = v;
        p32.at(r, x, b) = v;
      }
  pictureHeaders.infoHeader.biBitCount = 24;
  smoothPixelArray(p24.pixels.data(), 5, 7);
  pictureHeaders.infoHeader.biBitCount = 32;
  smoothPixelArray(p32.pixels.data(), 5, 7);
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(p24.pixels[r * p24.stride + 15], 0xA5) << "fill byte of row " << r;
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(p32.at(r, x, 3), 0xA5) << r << "," << x;
      for (int b = 0; b < 3; ++b) EXPECT_EQ(p32.at(r, x, b), p24.at(r, x, b)) << r << "," << x << " byte " << b;
    }
  }
}

TEST(SmoothPixelArray, EmptyPictureIsLeftAlone) {
  TestPicture picture(4, 4, 24);
  const Bytes before = picture.pixels;
  smoothPixelArray(picture.pixels.data(), 0, 4);
  smoothPixelArray(picture.pixels.data(), 4, 0);
  smoothPixelArray(picture.pixels.data(), -3, 4);
  EXPECT_EQ(picture.pixels, before);
}

TEST(SmoothPixelArrayDeathTest, RefusesOtherDepths) {
  for (const int bitCount : {0, 1, 4, 8, 16, 48}) {
    TestPicture picture(4, 4, bitCount);
    // stdout goes to stderr, where the death test can see the message.
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          smoothPixelArray(picture.pixels.data(), 4, 4);
        },
        ::testing::ExitedWithCode(1), "^Error: smoothPixelArray needs a 24- or 32-bit picture\n$")
        << bitCount << " bits";
  }
}

}  // namespace
}  // namespace brenvik
