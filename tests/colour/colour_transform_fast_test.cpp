// The fast colourTransformPlanes against the plain one, bit for bit.
#include "support/fast_path_support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace brenvik::testing {
namespace {

using Triple = std::array<float, 3>;
constexpr Triple zero{0, 0, 0};
constexpr Triple shiftUp{0, 128, 128};
constexpr Triple shiftDown{0, -128, -128};

class ColourTransformFast : public ::testing::Test {
 protected:
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

::testing::AssertionResult sameColour(const PlaneSet& input, int width, int height, const float* matrix,
                                      const Triple& pre, const Triple& post) {
  return samePlanesOnBothPaths(
      input, [&](PlaneSet& s) { colourTransformPlanes(s.planes, width, height, matrix, pre.data(), post.data()); });
}

TEST_F(ColourTransformFast, PhotographsThroughEveryCallerMatchPlain) {
  captureStdout([] { buildRdctMatrix(); });
  for (const std::string& name : corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    ASSERT_TRUE(loadCorpusPhoto(name, picture));
    const int w = picture.width, h = picture.height;
    KernelPathScope plain(KernelPath::plain);
    const PlaneSet set = loadedPlanes(picture);
    EXPECT_TRUE(sameColour(set, w, h, forwardColourMatrix.data(), zero, zero));     // encoder
    EXPECT_TRUE(sameColour(set, w, h, forwardColourMatrix.data(), zero, shiftUp));  // comparison, smoothing
    // The decoder's input: Y, Cb, Cr after coding and the inverse transform.
    PlaneSet coded = set;
    colourTransformPlanes(coded.planes, w, h, forwardColourMatrix.data(), zero.data(), zero.data());
    transformBlocks(coded.planes, coded.planeWidths, coded.planeHeights, 3, forwardBlockMatrix);
    roundToIntegers(coded);
    transformBlocks(coded.planes, coded.planeWidths, coded.planeHeights, 3, inverseBlockMatrix);
    EXPECT_TRUE(sameColour(coded, w, h, inverseColourMatrix.data(), zero, zero));
    // The smoothing driver's way back, on shifted floats.
    PlaneSet shifted = set;
    colourTransformPlanes(shifted.planes, w, h, forwardColourMatrix.data(), zero.data(), shiftUp.data());
    EXPECT_TRUE(sameColour(shifted, w, h, inverseColourMatrix.data(), shiftDown, zero));
  }
}

TEST_F(ColourTransformFast, RandomPlanesMatchPlain) {
  const std::function<float(std::mt19937&)> values[] = {
      [](std::mt19937& r) { return static_cast<float>(r() % 256); },
      [](std::mt19937& r) { return randomFloat(r, -12, 8); },
      [](std::mt19937& r) { return randomFloat(r, -40, 40); },
      [](std::mt19937& r) { return randomFloat(r, -70, 70); },
      [](std::mt19937& r) { return r() % 3 ? 0.0f : randomFloat(r, -30, 3); },
      [](std::mt19937& r) {
        switch (r() % 6) {
          case 0: return std::ldexp(static_cast<float>(r() % 1000), -149);
          case 1: return -0.0f;
          case 2: return INFINITY;
          default: return randomFloat(r, -3, 8);
        }
      },
  };
  std::mt19937 random(11);
  std::array<float, 9> odd;
  for (float& e : odd) e = random() % 3 ? randomFloat(random, -22, 22) : 0.0f;
  const Triple oddPre{randomFloat(random, -20, 8), 0.0f, randomFloat(random, -30, 30)};
  const Triple oddPost{0.0f, randomFloat(random, -6, 6), 3.0f};
  const int sizes[][2] = {{1, 1}, {5, 13}, {23, 9}, {41, 17}};
  std::uint32_t seed = 100;
  for (const auto& value : values)
    for (const auto& size : sizes) {
      const PlaneSet input = makePlanes(size[0], size[1], seed++, value);
      SCOPED_TRACE(::testing::Message() << "seed " << seed - 1);
      EXPECT_TRUE(sameColour(input, size[0], size[1], forwardColourMatrix.data(), zero, zero));
      EXPECT_TRUE(sameColour(input, size[0], size[1], forwardColourMatrix.data(), zero, shiftUp));
      EXPECT_TRUE(sameColour(input, size[0], size[1], inverseColourMatrix.data(), zero, zero));
      EXPECT_TRUE(sameColour(input, size[0], size[1], inverseColourMatrix.data(), shiftDown, zero));
      EXPECT_TRUE(sameColour(input, size[0], size[1], odd.data(), oddPre, oddPost));
    }
}

TEST_F(ColourTransformFast, MidpointStepsMatchPlain) {
  // Output 0 = 1 * in0 + m01 * in1 (entry (0, 2) is 0). As in the block
  // transform's cases, the exact sum lies a hair below a float midpoint:
  // 2^-48 below, where a double FMA ties the wrong way, and 2^-50 below with
  // 71 bits, where x87 itself rounds onto the midpoint first.
  struct Case {
    float m01, x0, x1;
  };
  const Case cases[] = {
      {1.0f + std::ldexp(1.0f, -18), 4096.0f + std::ldexp(1.0f, -11),
       (1.0f - std::ldexp(1.0f, -18)) * std::ldexp(1.0f, -12)},
      {1.0f + std::ldexp(1.0f, -23), 1048576.0f + 0.125f, (1.0f - std::ldexp(1.0f, -23)) * 0.0625f},
  };
  for (const Case& c : cases) {
    const std::array<float, 9> m{1.0f, c.m01, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.25f, 1.0f};
    for (float second : {c.x1, std::nextafter(c.x1, 1.0f), std::nextafter(c.x1, 0.0f), -c.x1})
      for (float third : {0.0f, 1048576.0f}) {
        SCOPED_TRACE(::testing::Message() << "x1 " << second << " x2 " << third);
        PlaneSet set = makePlanes(8, 8, 1, [](std::mt19937&) { return 0.0f; });
        for (int col = 0; col < 8; ++col) {
          set.planes[0][0][col] = c.x0;
          set.planes[1][0][col] = second;
          set.planes[2][0][col] = col % 2 ? third : 0.0f;
        }
        EXPECT_TRUE(sameColour(set, 8, 8, m.data(), zero, zero));
      }
  }
}

// Byte inputs skip the per-lane test only where the constants let every
// byte pass it. Here the pre-offsets turn the bytes (1, 0) into the 71-bit
// case above (2^20 + 0.125 and (1 - 2^-23) / 16, so that output 0 lies
// 2^-50 below a float midpoint): the float path would round it the other
// way, so these constants must send bytes through the per-lane test too.
TEST_F(ColourTransformFast, BytesTakeTheShortWayOnlyWhereTheConstantsAllowIt) {
  const std::array<float, 9> m{1.0f, 1.0f + std::ldexp(1.0f, -23), 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.25f, 1.0f};
  const Triple pre{1048576.0f - 0.875f, (1.0f - std::ldexp(1.0f, -23)) / 16.0f, 0.0f};
  PlaneSet set = makePlanes(16, 8, 5, [](std::mt19937& r) { return static_cast<float>(r() % 256); });
  for (int col = 0; col < 16; ++col) {
    set.planes[0][0][col] = 1.0f;
    set.planes[1][0][col] = 0.0f;
  }
  EXPECT_TRUE(sameColour(set, 16, 8, m.data(), pre, zero));
}

}  // namespace
}  // namespace brenvik::testing
