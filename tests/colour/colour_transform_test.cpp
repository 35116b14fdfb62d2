// The colour transform: the two JFIF matrices, the 3x3 kernels with their
// rounding after every term, and the whole-plane transform with offsets.
#include <brenvik/colour/colour_transform.h>

#include <brenvik/extended.h>

#include "support/both_kernel_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace brenvik {
namespace {

using testing::floatBits;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float zero3[3] = {0.0f, 0.0f, 0.0f};

TEST(ColourMatrices, HoldTheFloatsNearestToTheJfifDecimals) {
  const char* forward[9] = {"0.114", "0.587", "0.299", "0.5", "-0.33126", "-0.16874", "-0.08131", "-0.41869", "0.5"};
  const char* inverse[9] = {"1", "1.772", "0", "1", "-0.34414", "-0.71414", "1", "0", "1.402"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(floatBits(forwardColourMatrix[i]), floatBits(std::strtof(forward[i], nullptr))) << i;
    EXPECT_EQ(floatBits(inverseColourMatrix[i]), floatBits(std::strtof(inverse[i], nullptr))) << i;
  }
}

// Row 0 of matrix * in, the other two rows zero.
float firstRow(float m0, float m1, float m2, float in0, float in1, float in2, bool truncated = false) {
  const float matrix[9] = {m0, m1, m2, 0, 0, 0, 0, 0, 0};
  const float in[3] = {in0, in1, in2};
  float out[3] = {nan, nan, nan};
  if (truncated)
    multiplyMatrix3Truncated(matrix, in, out);
  else
    multiplyMatrix3(matrix, in, out);
  EXPECT_EQ(floatBits(out[1]), 0u) << "an all-zero row gives +0";
  EXPECT_EQ(floatBits(out[2]), 0u) << "an all-zero row gives +0";
  return out[0];
}

TEST(MultiplyMatrix3, RoundsTheRunningSumToFloatAfterEveryTermInOrder) {
  const float big = std::ldexp(1.0f, 30) + 128.0f;  // odd last bit
  // 1 + 2^-24 rounds back to 1 (ties to even) at each step; summed first,
  // the two small terms would make 1 + 2^-23.
  EXPECT_EQ(firstRow(1, 1, 1, 1, std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)), 1.0f);
  // big + (64 - 2^-24) is held in extended precision, then rounded once to
  // float (down to big); a double sum would round to a tie first and go up.
  EXPECT_EQ(firstRow(1, 64.0f + std::ldexp(1.0f, -9), 0, big, 1.0f - std::ldexp(1.0f, -15), 0), big);
  // big + (64 - 2^-40): the extended sum rounds to the tie big + 64, which then
  // goes to even; a fused multiply-add would give big.
  EXPECT_EQ(firstRow(1, 64.0f + std::ldexp(1.0f, -17), 0, big, 1.0f - std::ldexp(1.0f, -23), 0), big + 128.0f);
  // The sum starts at +0: -0 in gives +0 out.
  EXPECT_EQ(floatBits(firstRow(1, 0, 0, -0.0f, 5, 5)), 0u);
}

TEST(MultiplyMatrix3, SkipsZeroEntriesWithoutFormingTheProduct) {
  EXPECT_EQ(firstRow(0, 1, -0.0f, inf, 2, nan), 2.0f);
  EXPECT_EQ(floatBits(firstRow(0, 0, 0, nan, inf, -inf)), 0u);
  // A non-zero entry does form its product.
  EXPECT_TRUE(std::isnan(firstRow(0, 1, 1e-30f, inf, 2, nan)));
}

TEST(MultiplyMatrix3Truncated, TruncatesEachInputTowardZeroFirst) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float in[3] = {1.9f, -1.9f, 0.5f};
  float out[3];
  multiplyMatrix3Truncated(identity, in, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(floatBits(out[2]), 0u);
  EXPECT_EQ(firstRow(0.5f, 0.25f, 3, 2.9f, -2.9f, 1.999f, true), 1.0f - 0.5f + 3.0f);
  // Zero entries are skipped before their input is converted.
  EXPECT_EQ(firstRow(0, 1.5f, 0, nan, 2.7f, inf, true), 3.0f);
  // Still rounded after every term.
  EXPECT_EQ(firstRow(1, std::ldexp(1.0f, -24), std::ldexp(1.0f, -24), 1.5f, 1.7f, 1.2f, true), 1.0f);
}

// The whole-plane transform, on both kernel paths.
class ColourTransformPlanes : public testing::BothKernelPaths {};
BRENVIK_ON_BOTH_KERNEL_PATHS(ColourTransformPlanes);

// Three planes of `rows` rows of `columns` samples, each sample different.
std::array<Plane, 3> makePlanes(int rows, int columns, float first = 0.0f) {
  std::array<Plane, 3> planes;
  for (int k = 0; k < 3; ++k) {
    planes[k].assign(rows, PlaneRow(columns));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        planes[k][r][c] = first + static_cast<float>((k * 97 + r * 31 + c * 17) % 256) + 0.375f * static_cast<float>(k);
  }
  return planes;
}

// One position through the transform the slow obvious way.
void referencePosition(const float* matrix, const float* pre, const float* post, float* samples) {
  float in[3];
  for (int k = 0; k < 3; ++k) in[k] = static_cast<float>(static_cast<Extended>(samples[k]) + pre[k]);
  for (int i = 0; i < 3; ++i) {
    float s = 0.0f;
    for (int j = 0; j < 3; ++j)
      if (matrix[3 * i + j] != 0.0f) s = static_cast<float>(static_cast<Extended>(matrix[3 * i + j]) * in[j] + s);
    samples[i] = static_cast<float>(static_cast<Extended>(s) + post[i]);
  }
}

TEST_P(ColourTransformPlanes, TransformsEveryPaddedPositionAndNothingElse) {
  // 13 x 5 covers 16 x 8 positions; the planes are one row and one column
  // larger than that, and those samples must stay.
  const float pre[3] = {1.5f, -128.0f, 0.25f};
  const float post[3] = {0.0f, 128.0f, -3.125f};
  for (const auto* matrix : {&forwardColourMatrix, &inverseColourMatrix}) {
    std::array<Plane, 3> planes = makePlanes(9, 17);
    const std::array<Plane, 3> before = planes;
    colourTransformPlanes(planes, 13, 5, matrix->data(), pre, post);
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 17; ++c) {
        float expected[3] = {before[0][r][c], before[1][r][c], before[2][r][c]};
        if (r < 8 && c < 16) referencePosition(matrix->data(), pre, post, expected);
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(floatBits(planes[k][r][c]), floatBits(expected[k])) << "plane " << k << " at " << r << "," << c;
      }
  }
}

TEST_P(ColourTransformPlanes, EmptyOrNegativeSizesChangeNothing) {
  const int sizes[][2] = {{0, 5}, {5, 0}, {0, 0}, {-3, 5}, {5, -9}, {-20, -20}};
  for (const auto& s : sizes) {
    std::array<Plane, 3> planes = makePlanes(8, 8);
    const std::array<Plane, 3> before = planes;
    colourTransformPlanes(planes, s[0], s[1], forwardColourMatrix.data(), zero3, zero3);
    EXPECT_EQ(planes, before) << s[0] << "x" << s[1];
  }
}

// B, G, R (or Y, Cb, Cr) of one 1x1 picture through the transform.
std::array<float, 3> transformOne(std::array<float, 3> in, const std::array<float, 9>& matrix, const float* pre = zero3,
                                  const float* post = zero3) {
  std::array<Plane, 3> planes;
  for (int k = 0; k < 3; ++k) planes[k].assign(8, PlaneRow(8, in[k]));
  colourTransformPlanes(planes, 1, 1, matrix.data(), pre, post);
  return {planes[0][7][7], planes[1][7][7], planes[2][7][7]};
}

TEST_P(ColourTransformPlanes, KnownColours) {
  std::array<float, 3> v = transformOne({0, 0, 0}, forwardColourMatrix);
  EXPECT_EQ(floatBits(v[0]) | floatBits(v[1]) | floatBits(v[2]), 0u) << "black stays +0";

  v = transformOne({128, 128, 128}, forwardColourMatrix);
  EXPECT_EQ(v[0], 128.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);

  v = transformOne({255, 255, 255}, forwardColourMatrix);
  EXPECT_EQ(v[0], 255.0f);
  EXPECT_NEAR(v[1], 0.0f, 1e-6);
  EXPECT_NEAR(v[2], 0.0f, 1e-6);

  const std::array<float, 3> blue = transformOne({255, 0, 0}, forwardColourMatrix);
  EXPECT_NEAR(blue[0], 29.07f, 0.005);
  EXPECT_EQ(blue[1], 127.5f);
  EXPECT_NEAR(blue[2], -20.734f, 0.0005);
  // The two matrices are inverse only to about five decimal places.
  v = transformOne(blue, inverseColourMatrix);
  EXPECT_EQ(v[0], 255.0f);
  EXPECT_NEAR(v[1], 0.0f, 0.001);
  EXPECT_NEAR(v[2], 0.0f, 0.001);
  EXPECT_NE(v[1], 0.0f);
}

TEST_P(ColourTransformPlanes, SmoothingOffsetsCentreChromaOn128) {
  const float up[3] = {0, 128, 128};
  const float down[3] = {0, -128, -128};
  std::array<float, 3> v = transformOne({0, 0, 0}, forwardColourMatrix, zero3, up);
  EXPECT_EQ(v, (std::array<float, 3>{0, 128, 128}));
  v = transformOne(v, inverseColourMatrix, down, zero3);
  EXPECT_EQ(floatBits(v[0]) | floatBits(v[1]) | floatBits(v[2]), 0u);
}

TEST_P(ColourTransformPlanes, InverseMatrixNeverMultipliesItsZeroEntries) {
  // B does not depend on Cr, nor R on Cb, even when those are not finite.
  std::array<float, 3> v = transformOne({100, 10, nan}, inverseColourMatrix);
  EXPECT_EQ(v[0], transformOne({100, 10, 0}, inverseColourMatrix)[0]);
  EXPECT_TRUE(std::isnan(v[1]));
  v = transformOne({100, inf, -20}, inverseColourMatrix);
  EXPECT_EQ(v[2], transformOne({100, 0, -20}, inverseColourMatrix)[2]);
}

}  // namespace
}  // namespace brenvik
