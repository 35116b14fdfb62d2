// The fast smoothPixelArray against the plain one, byte for byte, row fill
// bytes included.
#include "support/fast_path_support.h"

#include <brenvik/filters/pixel_smoothing.h>

#include <gtest/gtest.h>

namespace brenvik::testing {
namespace {

// The filter overwrites its input, so each path smooths its own copy of the same picture. A
// mismatch is not fatal, and later pictures are still compared.
void expectSameSmoothing(const TestPicture& picture) {
  std::vector<std::uint8_t> plain = picture.pixels;
  std::vector<std::uint8_t> fast = picture.pixels;
  {
    KernelPathScope scope(KernelPath::plain);
    smoothPixelArray(plain.data(), picture.width, picture.height);
  }
  {
    KernelPathScope scope(KernelPath::fast);
    smoothPixelArray(fast.data(), picture.width, picture.height);
  }
  EXPECT_EQ(plain, fast);
}

TEST(PixelSmoothingFast, MatchesPlainOnOddSizesExtremesAndPhotographs) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  // Only width 16 fills its rows exactly (48 bytes); the others leave fill bytes, as 21 pixels
  // take 63 bytes of a 64-byte row. Sizes below five make the five-sample window overhang both
  // ends of a line.
  const int sizes[][2] = {{1, 1}, {2, 7}, {5, 1}, {6, 5}, {7, 9}, {16, 16}, {21, 3}, {33, 18}, {70, 33}};
  std::uint32_t seed = 40;
  for (const auto& size : sizes)
    for (bool noise : {false, true}) {
      SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << (noise ? " noise" : ""));
      expectSameSmoothing(makeTestPicture(size[0], size[1], seed++, noise));
    }
  // The extreme sums: all 255, and 0/255 patterns that make the weighted
  // sums largest and most negative.
  for (int pattern = 0; pattern < 3; ++pattern) {
    SCOPED_TRACE(::testing::Message() << "pattern " << pattern);
    TestPicture p = makeTestPicture(37, 13, 1);
    const int stride = rowStride(p.width);
    for (int r = 0; r < p.height; ++r)
      for (int i = 0; i < 3 * p.width; ++i) {
        const int x = i / 3;
        // All three colour bytes of a pixel get the same value. Pattern 1 draws diagonals, with
        // row 0 as 255, 0, 0, 255; pattern 2 draws 2 x 2 squares, with row 0 as 0, 0, 255, 255.
        p.pixels[r * stride + i] = pattern == 0   ? 255
                                   : pattern == 1 ? ((x + r) % 3 == 0 ? 255 : 0)
                                                  : ((x / 2 + r / 2) % 2 ? 255 : 0);
      }
    expectSameSmoothing(p);
  }
  for (const std::string& name : corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    // A photograph that fails to load ends the test here, before an unfilled picture is compared.
    ASSERT_TRUE(loadCorpusPhoto(name, picture));
    expectSameSmoothing(picture);
  }
}

}  // namespace
}  // namespace brenvik::testing
