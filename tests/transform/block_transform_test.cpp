// The separable block transform over the planes of a plane set.
#include <brenvik/transform/block_transform.h>

#include <brenvik/extended.h>
#include <brenvik/transform/rdct_matrix.h>

#include "support/both_kernel_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brenvik {
namespace {

using testing::floatBits;

// Samples that differ everywhere, with a fractional part so that rounding
// shows.
Plane makePlane(int rows, int columns, int seed) {
  Plane plane(rows, PlaneRow(columns));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      plane[r][c] = static_cast<float>((r * 53 + c * 29 + seed * 71) % 256) + 0.1f * static_cast<float>(seed + 1);
  return plane;
}

// A matrix with no symmetry and no zero entries.
BlockMatrix asymmetricMatrix() {
  BlockMatrix m;
  for (int i = 0; i < 64; ++i) m[i] = std::sin(static_cast<float>(i) * 0.7f + 0.3f) * 0.5f;
  return m;
}

// The transform of one 8x8 block the slow obvious way: each row run, then
// each column run, multiplied term by term in extended precision with the
// float sum rounded after every term.
void referenceRun(float* v, const BlockMatrix& m) {
  float out[8];
  for (int i = 0; i < 8; ++i) {
    float s = 0.0f;
    for (int j = 0; j < 8; ++j)
      if (m[8 * i + j] != 0.0f) s = static_cast<float>(static_cast<Extended>(m[8 * i + j]) * v[j] + s);
    out[i] = s;
  }
  for (int i = 0; i < 8; ++i) v[i] = out[i];
}

void referenceBlock(Plane& plane, int top, int left, const BlockMatrix& m, bool rowsFirst = true) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool rows = (pass == 0) == rowsFirst;
    for (int n = 0; n < 8; ++n) {
      float v[8];
      for (int i = 0; i < 8; ++i) v[i] = rows ? plane[top + n][left + i] : plane[top + i][left + n];
      referenceRun(v, m);
      for (int i = 0; i < 8; ++i) (rows ? plane[top + n][left + i] : plane[top + i][left + n]) = v[i];
    }
  }
}

// The RDCT matrix, built without its report on the test's output.
BlockMatrix rdctMatrix() {
  testing::captureStdout([] { buildRdctMatrix(); });
  return forwardBlockMatrix;
}

// The block transform, on both kernel paths.
class TransformBlocks : public testing::BothKernelPaths {};
BRENVIK_ON_BOTH_KERNEL_PATHS(TransformBlocks);

TEST(TransformRun8, MultipliesTheRunInPlace) {
  const BlockMatrix m = asymmetricMatrix();
  float run[8] = {1, -2, 3.5f, 4, 250, 0.125f, -9, 17};
  float expected[8];
  std::copy(run, run + 8, expected);
  referenceRun(expected, m);
  transformRun8(run, m);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(floatBits(run[i]), floatBits(expected[i])) << i;
}

TEST_P(TransformBlocks, EachBlockBecomesMXMtRowsFirst) {
  // Three planes of different padded sizes, each one row and one column
  // larger than that (those samples must stay). Width 13 is taken in runs at
  // columns 0 and 8, so the padding columns 13 to 15 take part.
  const std::array<int, 3> widths = {13, 8, 17};
  const std::array<int, 3> heights = {10, 3, 8};
  const BlockMatrix matrices[] = {asymmetricMatrix(), rdctMatrix()};
  for (const BlockMatrix& m : matrices) {
    std::array<Plane, 3> planes;
    for (int k = 0; k < 3; ++k) planes[k] = makePlane(paddedSize(heights[k]) + 1, paddedSize(widths[k]) + 1, k);
    std::array<Plane, 3> expected = planes;
    std::array<Plane, 3> columnsFirst = planes;
    for (int k = 0; k < 3; ++k)
      for (int top = 0; top < paddedSize(heights[k]); top += 8)
        for (int left = 0; left < paddedSize(widths[k]); left += 8) {
          referenceBlock(expected[k], top, left, m);
          referenceBlock(columnsFirst[k], top, left, m, false);
        }
    ASSERT_NE(expected, columnsFirst) << "the fixture must tell the pass order";
    transformBlocks(planes, widths, heights, 3, m);
    for (int k = 0; k < 3; ++k)
      for (std::size_t r = 0; r < planes[k].size(); ++r)
        for (std::size_t c = 0; c < planes[k][r].size(); ++c)
          ASSERT_EQ(floatBits(planes[k][r][c]), floatBits(expected[k][r][c]))
              << "plane " << k << " at " << r << "," << c;
  }
}

TEST_P(TransformBlocks, ComponentCountSelectsThePlanes) {
  const BlockMatrix m = asymmetricMatrix();
  const std::array<int, 3> sizes = {8, 8, 8};
  std::array<Plane, 3> before;
  for (int k = 0; k < 3; ++k) before[k] = makePlane(8, 8, k);

  std::array<Plane, 3> planes = before;
  transformBlocks(planes, sizes, sizes, 0, m);
  EXPECT_EQ(planes, before);

  transformBlocks(planes, sizes, sizes, 1, m);
  EXPECT_NE(planes[0], before[0]);
  EXPECT_EQ(planes[1], before[1]);
  EXPECT_EQ(planes[2], before[2]);
}

TEST_P(TransformBlocks, IdentityKeepsAndZeroClears) {
  BlockMatrix identity{};
  for (int i = 0; i < 8; ++i) identity[9 * i] = 1.0f;
  const std::array<int, 3> widths = {9, 9, 9}, heights = {16, 16, 16};
  std::array<Plane, 3> planes;
  for (int k = 0; k < 3; ++k) planes[k] = makePlane(16, 16, k);
  planes[1][3][4] = std::ldexp(1.0f, 100);
  planes[2][15][15] = 1e-45f;
  const std::array<Plane, 3> before = planes;
  transformBlocks(planes, widths, heights, 3, identity);
  EXPECT_EQ(planes, before);

  transformBlocks(planes, widths, heights, 3, BlockMatrix{});
  for (const Plane& plane : planes)
    for (const PlaneRow& row : plane)
      for (float x : row) ASSERT_EQ(floatBits(x), 0u);
}

TEST_P(TransformBlocks, RdctTwiceGivesThePictureBack) {
  rdctMatrix();
  const std::array<int, 3> widths = {21, 21, 21}, heights = {11, 11, 11};
  std::array<Plane, 3> planes;
  for (int k = 0; k < 3; ++k) planes[k] = makePlane(16, 24, k);
  const std::array<Plane, 3> before = planes;
  transformBlocks(planes, widths, heights, 3, forwardBlockMatrix);
  EXPECT_NE(planes, before);
  transformBlocks(planes, widths, heights, 3, inverseBlockMatrix);
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 24; ++c) ASSERT_NEAR(planes[k][r][c], before[k][r][c], 0.001) << k << "," << r << "," << c;
}

TEST_P(TransformBlocks, RdctOfAFlatBlockIsFourteenTimesItsValueAtTheOrigin) {
  rdctMatrix();
  const std::array<int, 3> sizes = {8, 8, 8};
  for (int v = 0; v <= 255; ++v) {
    std::array<Plane, 3> planes;
    planes[0].assign(8, PlaneRow(8, static_cast<float>(v)));
    transformBlocks(planes, sizes, sizes, 1, forwardBlockMatrix);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        ASSERT_NEAR(planes[0][r][c], r == 0 && c == 0 ? 14.0 * v : 0.0, 0.001) << v << " at " << r << "," << c;
    transformBlocks(planes, sizes, sizes, 1, inverseBlockMatrix);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) ASSERT_NEAR(planes[0][r][c], v, 0.001) << v << " at " << r << "," << c;
  }
}

}  // namespace
}  // namespace brenvik
