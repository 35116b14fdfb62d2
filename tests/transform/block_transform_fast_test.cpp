// The fast transformBlocks against the plain one, bit for bit: photographs,
// random planes of odd sizes and value ranges that reach every fallback, and
// runs built to land on float midpoints.
#include "support/fast_path_support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace brenvik::testing {
namespace {

class BlockTransformFast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    captureStdout([] { buildRdctMatrix(); });
  }
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

::testing::AssertionResult sameTransform(const PlaneSet& input, const BlockMatrix& m, int count = 3) {
  return samePlanesOnBothPaths(
      input, [&](PlaneSet& s) { transformBlocks(s.planes, s.planeWidths, s.planeHeights, count, m); });
}

TEST_F(BlockTransformFast, PhotographsForwardAndBackMatchPlain) {
  for (const std::string& name : corpusPhotoNames()) {
    SCOPED_TRACE(name);
    TestPicture picture;
    ASSERT_TRUE(loadCorpusPhoto(name, picture));
    KernelPathScope plain(KernelPath::plain);
    PlaneSet set = loadedPlanes(picture);
    colourTransformPlanes(set.planes, picture.width, picture.height, forwardColourMatrix.data(),
                          std::array<float, 3>{}.data(), std::array<float, 3>{}.data());
    EXPECT_TRUE(sameTransform(set, forwardBlockMatrix));
    // The decoder's input: the forward result rounded to integers.
    transformBlocks(set.planes, set.planeWidths, set.planeHeights, 3, forwardBlockMatrix);
    roundToIntegers(set);
    EXPECT_TRUE(sameTransform(set, inverseBlockMatrix));
  }
}

struct ValueCase {
  const char* name;
  std::function<float(std::mt19937&)> value;
};

TEST_F(BlockTransformFast, RandomPlanesOfOddSizesMatchPlain) {
  const ValueCase cases[] = {
      {"bytes", [](std::mt19937& r) { return static_cast<float>(r() % 256); }},
      {"pixel-like floats", [](std::mt19937& r) { return randomFloat(r, -8, 7); }},
      {"floats within 2^-20..2^20", [](std::mt19937& r) { return randomFloat(r, -20, 20); }},
      {"floats within 2^-70..2^70", [](std::mt19937& r) { return randomFloat(r, -70, 70); }},
      {"mostly zeros and signed zeros",
       [](std::mt19937& r) { return r() % 4 == 0 ? randomFloat(r, -3, 9) : (r() % 2 ? 0.0f : -0.0f); }},
      {"denormals, infinities and NaN",
       [](std::mt19937& r) {
         switch (r() % 8) {
           case 0: return std::ldexp(static_cast<float>(r() % 1000), -149);
           case 1: return r() % 2 ? INFINITY : -INFINITY;
           case 2: return NAN;
           default: return randomFloat(r, -5, 8);
         }
       }},
  };
  const int sizes[][2] = {{1, 1}, {7, 9}, {13, 5}, {31, 17}, {40, 24}, {65, 33}};
  std::uint32_t seed = 1;
  for (const ValueCase& c : cases)
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      const PlaneSet input = makePlanes(size[0], size[1], seed++, c.value);
      EXPECT_TRUE(sameTransform(input, forwardBlockMatrix));
      EXPECT_TRUE(sameTransform(input, inverseBlockMatrix, 2));
    }
}

TEST_F(BlockTransformFast, OtherMatricesMatchPlain) {
  BlockMatrix identity{};
  for (int i = 0; i < 8; ++i) identity[9 * i] = 1.0f;
  BlockMatrix sparse = forwardBlockMatrix;  // zero entries are skipped
  for (int k = 0; k < 64; k += 3) sparse[k] = 0.0f;
  BlockMatrix wide;  // entries across the whole accepted range, some beyond it
  std::mt19937 random(7);
  for (float& e : wide) e = randomFloat(random, -22, 22);
  BlockMatrix zero{};
  const PlaneSet input = makePlanes(24, 16, 3, [](std::mt19937& r) { return randomFloat(r, -4, 8); });
  for (const BlockMatrix* m : {&identity, &sparse, &wide, &zero}) EXPECT_TRUE(sameTransform(input, *m));
}

// One 8x8 plane whose first row run is `run`; the other rows are zero.
PlaneSet planeWithRun(const float run[8]) {
  PlaneSet set = sizedPlaneSet(8, 8);
  for (Plane& plane : set.planes) plane.assign(8, PlaneRow(8, 0.0f));
  for (int j = 0; j < 8; ++j) set.planes[0][0][j] = run[j];
  return set;
}

TEST_F(BlockTransformFast, MidpointRunsMatchPlain) {
  // Row 0 of the matrix forms s = 1 * x0, then s = m01 * x1 + s; the other
  // rows are the identity. Each case puts the exact sum a hair from a float
  // midpoint, where some other way of rounding ties the wrong way:
  // - 4096 + 2^-11 + (1 + 2^-18)(1 - 2^-18) 2^-12 lies 2^-48 below a
  //   midpoint; x87 keeps it below, a double FMA lands on the midpoint.
  // - 2^20 + 2^-3 + (1 + 2^-23)(1 - 2^-23) 2^-4 lies 2^-50 below a midpoint
  //   and needs 71 bits: x87 itself rounds it onto the midpoint and then up,
  //   where a float FMA rounds it down. So the eight-float path must refuse
  //   it, and the four-double path must see the inexact midpoint.
  struct Case {
    float m01, x0, x1;
    bool againstDouble;  // compare with a double FMA (else a float FMA)
  };
  const Case cases[] = {
      {1.0f + std::ldexp(1.0f, -18), 4096.0f + std::ldexp(1.0f, -11),
       (1.0f - std::ldexp(1.0f, -18)) * std::ldexp(1.0f, -12), true},
      {1.0f + std::ldexp(1.0f, -23), 1048576.0f + 0.125f, (1.0f - std::ldexp(1.0f, -23)) * 0.0625f, false},
  };
  for (const Case& c : cases) {
    BlockMatrix m{};
    for (int i = 0; i < 8; ++i) m[9 * i] = 1.0f;
    m[1] = c.m01;
    // The case is real: the other rounding differs from the plain step.
    const float probe[8] = {c.x0, c.x1, 0, 0, 0, 0, 0, 0};
    float plainRow[8];
    multiplyMatrix8(m, probe, plainRow);
    const float other = c.againstDouble
                            ? static_cast<float>(std::fma(static_cast<double>(c.m01), c.x1, static_cast<double>(c.x0)))
                            : std::fmaf(c.m01, c.x1, c.x0);
    ASSERT_NE(floatBits(other), floatBits(plainRow[0]));
    const float exactTie = c.x1 / (1.0f - std::ldexp(1.0f, c.againstDouble ? -18 : -23)) / c.m01;
    // Beside the case a hair above and below, on an exact tie, negated; with
    // x2 = 0 or large (entry 0 in row 0), which fails the eight-float test.
    for (float second : {c.x1, std::nextafter(c.x1, 1.0f), std::nextafter(c.x1, 0.0f), exactTie, -c.x1})
      for (float big : {0.0f, 1048576.0f}) {
        SCOPED_TRACE(::testing::Message() << "x0 " << c.x0 << " x1 " << second << " x2 " << big);
        const float run[8] = {c.x0, second, big, 0, 0, 0, 0, 0};
        EXPECT_TRUE(sameTransform(planeWithRun(run), m, 1));
      }
  }
}

}  // namespace
}  // namespace brenvik::testing
