/*
 * Checks the 3x3 float inverse and the 8x8 extended inverse, both stored row by row. Results are
 * compared with inverses known in closed form or with a pivoted elimination in long double that
 * shares no code with the functions under test. Embedding a 3x3 matrix in the corner of an 8x8
 * identity lets that one reference serve both sizes. The remaining tests cover output written over
 * the input and pivots that are zero.
 */
#include <brenvik/design/matrix_inversion.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using brenvik::Extended;
using brenvik::ExtendedBlockMatrix;
using brenvik::testing::floatBits;
using Matrix3 = std::array<float, 9>;

// Input and output are separate here, so the result also serves as the reference for the in-place
// test.
Matrix3 inverted3(const Matrix3& a) {
  Matrix3 inverse;
  inverse.fill(-7.0f);  // stale content must not matter
  brenvik::invertMatrix3(a.data(), inverse.data());
  return inverse;
}

ExtendedBlockMatrix identity8() {
  ExtendedBlockMatrix m{};
  // A step of 8 + 1 entries walks down the diagonal.
  for (int i = 0; i < 8; ++i) m[9 * i] = 1;
  return m;
}

ExtendedBlockMatrix inverted8(const ExtendedBlockMatrix& a) {
  ExtendedBlockMatrix inverse;
  inverse.fill(-7.0L);
  brenvik::invertMatrix8Extended(a, inverse);
  return inverse;
}

// An independent inverse: Gauss-Jordan elimination with partial pivoting in
// long double.
ExtendedBlockMatrix gaussJordanInverse(ExtendedBlockMatrix a) {
  ExtendedBlockMatrix x = identity8();
  // After pass c, column c of a is a unit vector. Every row operation is applied to x as well, so
  // when a has become the identity, x holds the inverse.
  for (int c = 0; c < 8; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[8 * r + c]) > std::fabs(a[8 * pivot + c])) pivot = r;
    for (int k = 0; k < 8; ++k) {
      std::swap(a[8 * c + k], a[8 * pivot + k]);
      std::swap(x[8 * c + k], x[8 * pivot + k]);
    }
    // Copied first, because the loop turns a[8 * c + c] into 1 and dividing by the live entry
    // would leave the later columns unscaled. The factor f below is copied for the same reason.
    const long double p = a[8 * c + c];
    for (int k = 0; k < 8; ++k) {
      a[8 * c + k] /= p;
      x[8 * c + k] /= p;
    }
    for (int r = 0; r < 8; ++r) {
      // The pivot row would otherwise subtract itself and become zero.
      if (r == c) continue;
      const long double f = a[8 * r + c];
      for (int k = 0; k < 8; ++k) {
        a[8 * r + k] -= f * a[8 * c + k];
        x[8 * r + k] -= f * x[8 * c + k];
      }
    }
  }
  return x;
}

TEST(InvertMatrix3, ExactExamples) {
  struct Case {
    Matrix3 a;
    Matrix3 inverse;
  };
  // The first matrix has determinant 1 and therefore an integer inverse. The second has
  // determinant 4 * 6 - 7 * 2 = 10, which gives tenths that must be the correctly rounded floats.
  const Case cases[] = {
      {{1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}},
      {{4, 7, 0, 2, 6, 0, 0, 0, 1}, {0.6f, -0.7f, 0, -0.2f, 0.4f, 0, 0, 0, 1}},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{2, 0, 0, 0, -4, 0, 0, 0, 0.5f}, {0.5f, 0, 0, 0, -0.25f, 0, 0, 0, 2}},
      {{3, 0, 0, 0, 7, 0, 0, 0, 10}, {1.0f / 3, 0, 0, 0, 1.0f / 7, 0, 0, 0, 0.1f}},
  };
  for (const Case& c : cases) {
    const Matrix3 inverse = inverted3(c.a);
    // Zeros may come out as -0; compare values, and the bits of non-zeros.
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(inverse[i], c.inverse[i]) << "entry " << i;
      if (c.inverse[i] != 0) {
        EXPECT_EQ(floatBits(inverse[i]), floatBits(c.inverse[i])) << "entry " << i;
      }
    }
  }
}

TEST(InvertMatrix8Extended, IdentityDiagonalAndEmbedded3x3Blocks) {
  const ExtendedBlockMatrix identityInverse = inverted8(identity8());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(identityInverse[i], identity8()[i]) << i;

  ExtendedBlockMatrix diagonal{};
  for (int i = 0; i < 8; ++i) diagonal[9 * i] = (i % 2 ? -1 : 1) * (i + 1.5L);
  const ExtendedBlockMatrix diagonalInverse = inverted8(diagonal);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(diagonalInverse[8 * i + j], i == j ? 1 / diagonal[9 * i] : 0);

  struct Case {
    Matrix3 block;
    std::array<Extended, 9> inverse;
    Extended tolerance;
  };
  // The integer inverse must come out exactly; tenths have no finite binary form and get a small
  // tolerance.
  const Case cases[] = {
      {{1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}, 0},
      {{4, 7, 0, 2, 6, 0, 0, 0, 1}, {0.6L, -0.7L, 0, -0.2L, 0.4L, 0, 0, 0, 1}, 1e-18L},
  };
  for (const Case& c : cases) {
    // With the identity around the block, the inverse is the block's inverse in the corner and the
    // identity elsewhere.
    ExtendedBlockMatrix a = identity8();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[8 * i + j] = c.block[3 * i + j];
    const ExtendedBlockMatrix inverse = inverted8(a);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const Extended expected = (i < 3 && j < 3) ? c.inverse[3 * i + j] : (i == j ? 1 : 0);
        // The difference is taken in extended precision and narrowed afterwards; narrowing each
        // value first would hide errors of this size.
        EXPECT_NEAR(static_cast<double>(inverse[8 * i + j] - expected), 0.0, static_cast<double>(c.tolerance))
            << "entry " << i << "," << j;
      }
  }
}

TEST(InvertMatrix8Extended, MatchesGaussJordanOnRandomWellConditionedMatrices) {
  std::mt19937 generator(8);
  std::uniform_real_distribution<double> entry(-1, 1);
  for (int trial = 0; trial < 50; ++trial) {
    ExtendedBlockMatrix a;
    for (int i = 0; i < 64; ++i) a[i] = entry(generator);
    // Diagonal entries keep a magnitude of at least 4, while the others stay within 1.
    for (int i = 0; i < 8; ++i) a[9 * i] += (i % 2 ? -5 : 5);  // well away from singular
    const ExtendedBlockMatrix inverse = inverted8(a);
    const ExtendedBlockMatrix reference = gaussJordanInverse(a);
    // Both values are rounded to double first. Doubles near 0.2 are 2.8e-17 apart, so there the
    // bound asks for the same double.
    for (int i = 0; i < 64; ++i)
      EXPECT_NEAR(static_cast<double>(inverse[i]), static_cast<double>(reference[i]), 1e-17) << trial << ":" << i;
  }
}

TEST(InvertMatrix3, MatchesTheExactInverseWithinFloatRounding) {
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> entry(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    Matrix3 a;
    for (float& v : a) v = entry(generator);
    // The diagonal is now at least 3 and the other two entries of a row add up to at most 2, so
    // the matrix cannot be singular.
    for (int i = 0; i < 3; ++i) a[4 * i] += 4;
    ExtendedBlockMatrix embedded = identity8();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) embedded[8 * i + j] = a[3 * i + j];
    const ExtendedBlockMatrix reference = gaussJordanInverse(embedded);
    const Matrix3 inverse = inverted3(a);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(inverse[3 * i + j], static_cast<double>(reference[8 * i + j]), 2e-7) << trial;
  }
}

TEST(Inversion, InPlaceGivesTheSameResult) {
  const Matrix3 a = {4, 7, 0.5f, 2, 6, 1, -3, 0.25f, 9};
  Matrix3 inPlace = a;
  brenvik::invertMatrix3(inPlace.data(), inPlace.data());
  const Matrix3 separate = inverted3(a);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(floatBits(inPlace[i]), floatBits(separate[i])) << i;

  ExtendedBlockMatrix b = identity8();
  // Multiples of 1/8 between -0.5 and 0.75, all exact in binary, fill the matrix without a pattern
  // of zeros that could hide an overwritten input.
  for (int i = 0; i < 64; ++i) b[i] += 0.125L * ((i * 37) % 11) - 0.5L;
  ExtendedBlockMatrix inPlace8 = b;
  brenvik::invertMatrix8Extended(inPlace8, inPlace8);
  const ExtendedBlockMatrix separate8 = inverted8(b);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(inPlace8[i], separate8[i]) << i;
}

TEST(Inversion, ZeroPivotsEndWithNonFiniteEntries) {
  // a(0, 0) = 0, and a zero Schur complement: rows (1, 2), (2, 4) lead.
  const Matrix3 zeroCorner = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  const Matrix3 zeroComplement = {1, 2, 0, 2, 4, 0, 0, 0, 1};
  // zeroCorner swaps two coordinates and does have an inverse, but its first pivot is 0 and the
  // expected result shows that no rows are exchanged. zeroComplement is singular: its second pivot
  // is 4 - 2 * 2 / 1 = 0.
  for (const Matrix3& a : {zeroCorner, zeroComplement}) {
    const Matrix3 inverse = inverted3(a);
    bool nonFinite = false;
    for (float v : inverse) nonFinite = nonFinite || !std::isfinite(v);
    EXPECT_TRUE(nonFinite);
  }
  ExtendedBlockMatrix a = identity8();
  a[9 * 4] = 0;
  const ExtendedBlockMatrix inverse = inverted8(a);
  // The zero pivot stands alone in its row and column, so its own entry in the inverse is the one
  // checked.
  EXPECT_FALSE(std::isfinite(inverse[9 * 4]));
}

}  // namespace
