// The exactness tests of the fast kernels at their edges: for each written
// argument the largest case it admits and the smallest it must refuse, and a
// case just past the edge whose float multiply-adds would differ from x87.
#include "support/fast_path_support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/colour/detail/colour_transform_fast.h>
#include <brenvik/filters/detail/plane_smoothing_fast.h>
#include <brenvik/transform/block_transform.h>
#include <brenvik/transform/detail/block_transform_fast.h>

#include <gtest/gtest.h>

#include <cmath>

namespace brenvik::testing {
namespace {

class ExactnessBound : public ::testing::Test {
 protected:
  void SetUp() override { BRENVIK_REQUIRE_FAST_KERNELS(); }
};

constexpr float power(int exponent) {
  return exponent >= 0 ? float(1ull << exponent) : 1.0f / float(1ull << -exponent);
}

// The block transform's eight-float path: a run passes when
// maxM * sum|x| * 1.001 < 2^(L + 64), L = lowest set bit of the matrix
// entries + lowest set bit of the run. With the matrix's only entry 1 (L =
// lowest bit of the run), 2^60 beside 2^-3 gives a bound of 2^60 * 1.001 <
// 2^61: admitted; beside 2^-4 the bound reaches 2^60 = 2^(L + 64): refused.
TEST_F(ExactnessBound, BlockTransformRunAtTheEdgeOfItsBound) {
  BlockMatrix m{};
  m[0] = 1.0f;
  const float admitted[8] = {power(-3), power(60), 0, 0, 0, 0, 0, 0};
  const float refused[8] = {power(-4), power(60), 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(blockRunPassesBoundTest(m, admitted));
  EXPECT_FALSE(blockRunPassesBoundTest(m, refused));
  // The same at the other end of the matrix's bits: entries of lowest bit
  // -20 move the edge by 20.
  BlockMatrix fine{};
  fine[0] = 1.0f;
  fine[1] = 1.0f - power(-20);
  const float fineAdmitted[8] = {power(16), power(59), 0, 0, 0, 0, 0, 0};
  const float fineRefused[8] = {power(15), power(59), 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(blockRunPassesBoundTest(fine, fineAdmitted));
  EXPECT_FALSE(blockRunPassesBoundTest(fine, fineRefused));
}

// One bit past the bound: 1 * (2^44 + 2^21) + (1 - 2^-20) * (2^20 + 1) =
// 2^44 + 2^21 + 2^20 - 2^-20 needs 65 significant bits. x87 rounds it to 64
// bits first (a tie there, to 2^44 + 2^21 + 2^20, then a tie to even on the
// way to float); one float FMA rounds it once, to 2^44 + 2^21.
TEST_F(ExactnessBound, BlockTransformRunNeedingSixtyFiveBitsGivesTheX87Result) {
  BlockMatrix m{};
  m[0] = 1.0f;
  m[1] = 1.0f - power(-20);
  const float run[8] = {power(44) + power(21), power(20) + 1.0f, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(blockRunPassesBoundTest(m, run));
  PlaneSet set = sizedPlaneSet(8, 8);
  for (Plane& plane : set.planes) plane.assign(8, PlaneRow(8, 0.0f));
  for (int j = 0; j < 8; ++j) set.planes[0][0][j] = run[j];
  PlaneSet plain = set;
  {
    KernelPathScope scope(KernelPath::plain);
    transformBlocks(plain.planes, plain.planeWidths, plain.planeHeights, 3, m);
  }
  EXPECT_EQ(plain.planes[0][0][0], 17592190238720.0f);  // 2^44 + 2^22
  EXPECT_TRUE(
      samePlanesOnBothPaths(set, [&](PlaneSet& s) { transformBlocks(s.planes, s.planeWidths, s.planeHeights, 3, m); }));
}

// The colour transform's eight-float path: a position passes when
// V = ((max|x| + max|pre|) * max(row sum of |m|, 1) + max|post|) * 1.002 <
// 2^(Λ + 64). With the identity and no offsets, Λ is the lowest set bit of
// the inputs and V about 1.0021 max|x|.
TEST_F(ExactnessBound, ColourTransformPositionAtTheEdgeOfItsBound) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float zero[3] = {0, 0, 0};
  const float admitted[3] = {power(-3), power(60), 0};
  const float refused[3] = {power(-4), power(60), 0};
  EXPECT_TRUE(colourPositionPassesBoundTest(identity, zero, zero, admitted));
  EXPECT_FALSE(colourPositionPassesBoundTest(identity, zero, zero, refused));
  // A post-offset takes part with its own lowest bit.
  const float post[3] = {power(-3), 0, 0};
  const float postRefused[3] = {power(-4), 0, 0};
  const float large[3] = {power(60), power(60), power(60)};
  EXPECT_TRUE(colourPositionPassesBoundTest(identity, zero, post, large));
  EXPECT_FALSE(colourPositionPassesBoundTest(identity, zero, postRefused, large));
}

// The colour transform's multiply-adds on a position whose sum needs 65
// bits: the plain bits on both paths.
TEST_F(ExactnessBound, ColourTransformSumNeedingSixtyFiveBitsGivesTheX87Result) {
  const float matrix[9] = {1, 1.0f - power(-20), 0, 0, 1, 0, 0, 0, 1};
  const float zero[3] = {0, 0, 0};
  const float x[3] = {power(44) + power(21), power(20) + 1.0f, 0};
  EXPECT_FALSE(colourPositionPassesBoundTest(matrix, zero, zero, x));
  PlaneSet set = sizedPlaneSet(8, 1);
  for (Plane& plane : set.planes) plane.assign(8, PlaneRow(8, 0.0f));
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 8; ++c) set.planes[k][0][c] = x[k];
  PlaneSet plain = set;
  {
    KernelPathScope scope(KernelPath::plain);
    colourTransformPlanes(plain.planes, 8, 1, matrix, zero, zero);
  }
  EXPECT_EQ(plain.planes[0][0][0], 17592190238720.0f);
  EXPECT_TRUE(
      samePlanesOnBothPaths(set, [&](PlaneSet& s) { colourTransformPlanes(s.planes, 8, 1, matrix, zero, zero); }));
}

// The smoothing kernels' double sums are exact when the window's non-zero
// samples lie within [2^-60, 2^60) and at most 23 binades apart; per window
// and per line alike.
TEST_F(ExactnessBound, SmoothingWindowAtTheEdgesOfItsExponentWindow) {
  struct Window {
    const char* name;
    float samples[5];
    bool exact;
  };
  const Window windows[] = {
      {"smallest admitted", {power(-60), power(-60), power(-60), power(-60), power(-60)}, true},
      {"below the smallest", {power(-60), power(-60), power(-61), power(-60), power(-60)}, false},
      {"largest admitted", {power(59) * 1.9f, power(59), power(59), power(59), power(59)}, true},
      {"above the largest", {power(59), power(59), power(60), power(59), power(59)}, false},
      {"23 binades apart", {1.0f, 0, power(23) * 1.5f, 0, -1.0f}, true},
      {"24 binades apart", {1.0f, 0, power(24), 0, -1.0f}, false},
      {"zeros do not count", {0, 0, power(-60), -0.0f, 0}, true},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(smoothingWindowPassesExactTest(w.samples, false), w.exact);
    EXPECT_EQ(smoothingWindowPassesExactTest(w.samples, true), w.exact);
  }
}

}  // namespace
}  // namespace brenvik::testing
