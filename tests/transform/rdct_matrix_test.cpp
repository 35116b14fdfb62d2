// The RDCT matrix: its report header, its 64 float entries, its properties
// and the weight function.
#include <brenvik/transform/rdct_matrix.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brenvik {
namespace {

using testing::captureStdout;
using testing::floatBits;

// Compares bits, so an entry of -0 does not count as zero.
bool allZero(const BlockMatrix& m) {
  return std::all_of(m.begin(), m.end(), [](float x) { return floatBits(x) == 0; });
}

// Taken before main, before any test can have built the matrix.
const bool zeroAtStart = allZero(forwardBlockMatrix) && allZero(inverseBlockMatrix) && !rdctMatrixBuilt();

const char* const header = "Used Color Transform: \nDirect: \nInverse: \nRDCT ";

// Entry (i, j) computed independently: c(j) cos(pi i j / 7) in long double,
// rounded once to float.
float idealEntry(int i, int j) {
  const long double pi = std::numbers::pi_v<long double>;
  // The weight goes with the column, not the row: entry (0, 1) is 2 / sqrt(14), about 0.5345, but
  // entry (1, 0) is 1 / sqrt(14), about 0.2673.
  const long double weight = (j == 0 || j == 7 ? 1.0L : 2.0L) / std::sqrt(14.0L);
  return static_cast<float>(weight * std::cos(pi * static_cast<long double>(i * j) / 7.0L));
}

// Reads the value saved at start-up rather than the matrices, which another test may have filled
// by now.
TEST(RdctMatrix, ZeroUntilBuilt) { EXPECT_TRUE(zeroAtStart); }

TEST(RdctMatrix, PrintsItsHeaderEveryTimeAndFillsBothMatrices) {
  EXPECT_EQ(captureStdout([] { buildRdctMatrix(); }), header);
  EXPECT_TRUE(rdctMatrixBuilt());
  // A copy is needed because the calls below write the same global matrix; a rebuild must
  // reproduce it bit for bit.
  const BlockMatrix first = forwardBlockMatrix;
  EXPECT_EQ(captureStdout([] { buildRdctMatrix(); }), header);
  EXPECT_EQ(captureStdout([] { setupBlockTransform(); }), header);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(floatBits(forwardBlockMatrix[i]), floatBits(inverseBlockMatrix[i])) << i;
    EXPECT_EQ(floatBits(forwardBlockMatrix[i]), floatBits(first[i])) << i;
  }
}

TEST(RdctMatrix, EntriesAreTheNearestFloatsToTheCosineFormula) {
  // The matrix is built here so that this test also passes when run alone; capturing keeps the
  // header off the test's output.
  captureStdout([] { buildRdctMatrix(); });
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(floatBits(forwardBlockMatrix[8 * i + j]), floatBits(idealEntry(i, j))) << i << "," << j;

  // The decimals everyone quotes, to their last digit.
  const auto at = [](int i, int j) { return static_cast<double>(forwardBlockMatrix[8 * i + j]); };
  // In row 0 the cosine is 1, which leaves the bare column weights. In row 1 the second entry is
  // 0.5345225 * cos(pi / 7) = 0.4815881.
  const double rows01[2][8] = {
      {0.2672612, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.5345225, 0.2672612},
      {0.2672612, 0.4815881, 0.3332693, 0.1189424, -0.1189424, -0.3332693, -0.4815881, -0.2672612}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(at(i, j), rows01[i][j], 0.5e-7) << i << "," << j;
  EXPECT_NEAR(at(3, 2), -0.4815881, 0.5e-7);
  EXPECT_NEAR(at(7, 6), 0.5345225, 0.5e-7);
  EXPECT_NEAR(at(7, 7), -0.2672612, 0.5e-7);
  EXPECT_EQ(floatBits(forwardBlockMatrix[0]), 0x3e88d677u);
  EXPECT_EQ(floatBits(forwardBlockMatrix[9]), 0x3ef692b8u);
}

TEST(RdctMatrix, IsItsOwnInverseButNeitherSymmetricNorOrthogonal) {
  captureStdout([] { buildRdctMatrix(); });
  const BlockMatrix& m = forwardBlockMatrix;
  long double worstSquare = 0, worstOrthogonal = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      long double square = 0, withTranspose = 0;
      for (int k = 0; k < 8; ++k) {
        square += static_cast<long double>(m[8 * i + k]) * m[8 * k + j];
        withTranspose += static_cast<long double>(m[8 * i + k]) * m[8 * j + k];
      }
      worstSquare = std::max(worstSquare, std::fabs(square - (i == j)));
      worstOrthogonal = std::max(worstOrthogonal, std::fabs(withTranspose - (i == j)));
    }
  // The matrix times itself is the identity up to float rounding. Times its transpose it is not:
  // row 0 with itself gives 2 * 1/14 + 6 * 4/14 = 26/14, far from 1.
  EXPECT_LT(worstSquare, 1e-7L);
  EXPECT_GT(worstOrthogonal, 0.1L);
  EXPECT_NE(m[1], m[8]);

  for (int i = 0; i < 8; ++i) {
    long double sum = 0;
    for (int j = 0; j < 8; ++j) sum += m[8 * i + j];
    // Row 0 adds up to (1 + 6 * 2 + 1) / sqrt(14) = sqrt(14), and in the other rows the cosines
    // cancel. A constant run of samples therefore lands in the first output alone.
    EXPECT_NEAR(static_cast<double>(sum), i == 0 ? std::sqrt(14.0) : 0.0, 1e-6) << "row " << i;
  }
}

TEST(RdctWeight, IsTheReciprocalOfTheColumnWeight) {
  const double root14 = std::sqrt(14.0);
  for (const int a : {0, 7}) EXPECT_EQ(rdctWeight(a), root14) << a;
  // Arguments outside 0 to 7 are accepted and get the inner columns' value, sqrt(14) / 2; only 0
  // and 7 are special.
  for (const int a : {1, 3, 6, -1, 8, 1000}) EXPECT_EQ(rdctWeight(a), root14 / 2) << a;
  EXPECT_NEAR(rdctWeight(0), 3.7416574, 0.5e-7);
  EXPECT_NEAR(rdctWeight(3), 1.8708287, 0.5e-7);
}

}  // namespace
}  // namespace brenvik
