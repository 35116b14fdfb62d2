// The fast psnrValues against the plain one, every bit of the extended
// results, on photographs against their coded versions and on random planes.
#include "support/fast_path_support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/quality/psnr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brenvik::testing {
namespace {

::testing::AssertionResult samePsnr(const PlaneSet& a, const PlaneSet& b, int count = 3) {
  std::array<Extended, 3> plain, fast;
  {
    KernelPathScope scope(KernelPath::plain);
    plain = psnrValues(a.planes, b.planes, a.planeWidths, a.planeHeights, count);
  }
  {
    KernelPathScope scope(KernelPath::fast);
    fast = psnrValues(a.planes, b.planes, a.planeWidths, a.planeHeights, count);
  }
  for (int i = 0; i < 3; ++i)
    if (std::memcmp(&plain[i], &fast[i], 10) != 0)
      return ::testing::AssertionFailure() << "component " << i << ": plain " << static_cast<double>(plain[i])
                                           << ", fast " << static_cast<double>(fast[i]);
  return ::testing::AssertionSuccess();
}

TEST(PsnrFast, MatchesPlainBitForBit) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  const float zero[3] = {0, 0, 0};
  const float up[3] = {0, 128, 128};
  for (const std::string& name : corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    ASSERT_TRUE(loadCorpusPhoto(name, picture));
    PlaneSet a = loadedPlanes(picture);
    PlaneSet b = a;
    colourTransformPlanes(a.planes, picture.width, picture.height, forwardColourMatrix.data(), zero, up);
    // A slightly different picture: the same planes with small changes.
    std::mt19937 random(4);
    for (Plane& plane : b.planes)
      for (PlaneRow& row : plane)
        for (float& x : row) x += static_cast<float>(static_cast<int>(random() % 7) - 3);
    colourTransformPlanes(b.planes, picture.width, picture.height, forwardColourMatrix.data(), zero, up);
    EXPECT_TRUE(samePsnr(a, b));
  }
}

// Random sizes, where the weight (1 / height) / width takes every kind of
// rounding; random planes of two kinds of samples each.
TEST(PsnrFast, MatchesPlainBitForBitOnManySizes) {
  BRENVIK_REQUIRE_FAST_KERNELS();
  std::mt19937 sizes(61);
  std::uint32_t seed = 60;
  for (int trial = 0; trial < 540; ++trial) {
    const int width = 1 + static_cast<int>(sizes() % 70);
    const int height = 1 + static_cast<int>(sizes() % 50);
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    const int low = trial % 2 == 0 ? -20 : 0;
    const PlaneSet a = makePlanes(width, height, seed++, [low](std::mt19937& r) { return randomFloat(r, low, 8); });
    const PlaneSet b = makePlanes(width, height, seed++, [low](std::mt19937& r) { return randomFloat(r, low, 8); });
    ASSERT_TRUE(samePsnr(a, b));
  }
  const PlaneSet a = makePlanes(17, 9, 1, [](std::mt19937& r) { return randomFloat(r, -20, 8); });
  EXPECT_TRUE(samePsnr(a, a, 2));  // identical: mse 0
}

}  // namespace
}  // namespace brenvik::testing
