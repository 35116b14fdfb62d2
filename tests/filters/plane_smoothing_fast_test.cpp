// The fast smoothPlanes and smoothBlockEdges against the plain ones, bit for
// bit: photographs as the drivers see them, random planes of odd sizes, and
// differences of exactly 20 in the limit rule.
#include "support/fast_path_support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace brenvik::testing {
namespace {

class PlaneSmoothingFast : public ::testing::Test {
 protected:
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

::testing::AssertionResult sameSmoothing(const PlaneSet& input, int width, int height) {
  return samePlanesOnBothPaths(input, [&](PlaneSet& s) { smoothPlanes(s.planes, width, height); });
}

::testing::AssertionResult sameEdges(const PlaneSet& input, int width, int height, int first = 0, int end = 3) {
  return samePlanesOnBothPaths(input, [&](PlaneSet& s) { smoothBlockEdges(s.planes, width, height, first, end); });
}

TEST_F(PlaneSmoothingFast, PhotographsAsTheDriversSeeThemMatchPlain) {
  captureStdout([] { buildRdctMatrix(); });
  const float zero[3] = {0, 0, 0};
  const float shiftUp[3] = {0, 128, 128};
  for (const std::string& name : corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    ASSERT_TRUE(loadCorpusPhoto(name, picture));
    const int w = picture.width, h = picture.height;
    KernelPathScope plain(KernelPath::plain);
    PlaneSet set = loadedPlanes(picture);
    PlaneSet shifted = set;  // smoothPicture's input to smoothPlanes
    colourTransformPlanes(shifted.planes, w, h, forwardColourMatrix.data(), zero, shiftUp);
    EXPECT_TRUE(sameSmoothing(shifted, w, h));
    // The decoder's input to smoothBlockEdges.
    colourTransformPlanes(set.planes, w, h, forwardColourMatrix.data(), zero, zero);
    transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, forwardBlockMatrix);
    roundToIntegers(set);
    transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, inverseBlockMatrix);
    EXPECT_TRUE(sameEdges(set, w, h));
  }
}

TEST_F(PlaneSmoothingFast, RandomPlanesOfOddSizesMatchPlain) {
  const std::function<float(std::mt19937&)> values[] = {
      [](std::mt19937& r) { return static_cast<float>(r() % 256); },
      [](std::mt19937& r) { return randomFloat(r, -6, 8); },
      // Steps of about 20 around a level, so both sides of the limit occur.
      [](std::mt19937& r) { return 100.0f + (r() % 2 ? 35.0f : 0.0f) + randomFloat(r, -10, 2); },
      [](std::mt19937& r) { return randomFloat(r, -40, 40); },
      [](std::mt19937& r) { return randomFloat(r, -70, 70); },
      [](std::mt19937& r) {
        switch (r() % 7) {
          case 0: return std::ldexp(static_cast<float>(r() % 1000), -149);
          case 1: return -0.0f;
          case 2: return r() % 2 ? INFINITY : NAN;
          default: return randomFloat(r, -3, 8);
        }
      },
  };
  const int sizes[][2] = {{1, 1}, {2, 9}, {5, 3}, {8, 8}, {12, 20}, {16, 7}, {23, 24}, {41, 33}};
  std::uint32_t seed = 300;
  for (const auto& value : values)
    for (const auto& size : sizes) {
      SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " seed " << seed);
      const PlaneSet input = makePlanes(size[0], size[1], seed++, value);
      EXPECT_TRUE(sameSmoothing(input, size[0], size[1]));
      EXPECT_TRUE(sameEdges(input, size[0], size[1]));
      EXPECT_TRUE(sameEdges(input, size[0], size[1], 1, 2));
      // A smaller area than the planes hold: the rest must stay untouched.
      EXPECT_TRUE(sameSmoothing(input, size[0] > 3 ? size[0] - 3 : size[0], size[1]));
    }
}

TEST_F(PlaneSmoothingFast, DifferenceOfExactlyTwentyIsDecidedThePlainWay) {
  // Window 0, b, s, d, 0 with 12b + 12d = 700 (nearly): the candidate rounds
  // to 20 exactly, and for a tiny centre s the float difference 20 - s is
  // 20, while the extended one is just below or above it.
  const float b = 29.166666f, d = 29.166668f;
  float probe[9] = {0, 0, 0, b, 2e-9f, d, 0, 0, 0};
  smoothLine(probe, 9);
  ASSERT_EQ(probe[4], 20.0f);  // taken: the extended difference is below 20
  ASSERT_EQ(20.0f - 2e-9f, 20.0f);
  for (float s : {2e-9f, -2e-9f, 0.0f, 1e-6f, -1e-6f, std::ldexp(1.0f, -40)})
    for (float sign : {1.0f, -1.0f}) {
      SCOPED_TRACE(::testing::Message() << "centre " << s << " sign " << sign);
      // Rows hold the window at several offsets, so every lane position and
      // both passes meet it; columns of height 1 only see zeros around.
      const int width = 24;
      PlaneSet set = makePlanes(width, 1, 1, [](std::mt19937&) { return 0.0f; });
      for (Plane& plane : set.planes)
        for (int x = 0; x + 2 < width; x += 5) {
          plane[0][x] = sign * b;
          plane[0][x + 1] = sign * s;
          plane[0][x + 2] = sign * d;
        }
      EXPECT_TRUE(sameSmoothing(set, width, 1));
      EXPECT_TRUE(sameEdges(set, width, 1));
    }
}

}  // namespace
}  // namespace brenvik::testing
