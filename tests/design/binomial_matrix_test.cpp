/*
 * Checks the 8x8 binomial matrix and the product with its leading 3x3 corner in exact integer
 * arithmetic. The matrix is compared with a literal table, rebuilt from polynomial products and
 * squared, so three separate properties have to agree. The built matrix then feeds the corner
 * product.
 */
#include <brenvik/design/binomial_matrix.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using brenvik::IntegerBlockMatrix;

const IntegerBlockMatrix binomialRows = {
    1, 7,  21, 35,  35, 21,  7,  1,   //
    1, 5,  9,  5,   -5, -9,  -5, -1,  //
    1, 3,  1,  -5,  -5, 1,   3,  1,   //
    1, 1,  -3, -3,  3,  3,   -1, -1,  //
    1, -1, -3, 3,   3,  -3,  -1, 1,   //
    1, -3, 1,  5,   -5, -1,  3,  -1,  //
    1, -5, 9,  -5,  -5, 9,   -5, 1,   //
    1, -7, 21, -35, 35, -21, 7,  -1,
};

TEST(BinomialMatrix, HasTheBinomialRowsWhateverTheMatrixHeld) {
  for (std::int32_t stale : {0, -1, 12345}) {
    IntegerBlockMatrix m;
    m.fill(stale);
    brenvik::buildBinomialMatrix8(m);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(m[i], binomialRows[i]) << "entry " << i / 8 << "," << i % 8;
  }
}

TEST(BinomialMatrix, RowsAreTheCoefficientsOfOnePlusZTimesOneMinusZ) {
  // An independent construction: multiply out (1 + z)^(7 - r) (1 - z)^r.
  IntegerBlockMatrix m;
  brenvik::buildBinomialMatrix8(m);
  for (int r = 0; r < 8; ++r) {
    std::int32_t poly[8] = {1};
    for (int f = 0; f < 7; ++f) {
      const int sign = f < 7 - r ? 1 : -1;
      // Runs downwards so that poly[c - 1] is still the old coefficient. Multiplying 1 + z by 1 -
      // z gives -1 at c = 2, then 0 at c = 1.
      for (int c = 7; c > 0; --c) poly[c] += sign * poly[c - 1];
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(m[8 * r + c], poly[c]) << r << "," << c;
  }
}

TEST(BinomialMatrix, SquareIs128TimesTheIdentity) {
  IntegerBlockMatrix m;
  brenvik::buildBinomialMatrix8(m);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      std::int32_t s = 0;
      for (int k = 0; k < 8; ++k) s += m[8 * i + k] * m[8 * k + j];
      EXPECT_EQ(s, i == j ? 128 : 0) << i << "," << j;
    }
}

TEST(MultiplyCorner3, AppliesOnlyTheLeading3x3Block) {
  IntegerBlockMatrix m;
  brenvik::buildBinomialMatrix8(m);
  // Differs from m everywhere outside the corner, so reading any entry there changes the result.
  IntegerBlockMatrix noisy = m;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (i >= 3 || j >= 3) noisy[8 * i + j] = 1000003 * (i + 1) - 77 * j;
  struct Case {
    std::int32_t v[3];
    std::int32_t out[3];
  };
  // v is a column vector: (0, 0, 1) picks column 2 of the corner, (21, 9, 1), where a row product
  // would give (1, 3, 1).
  const Case cases[] = {
      {{1, 0, 0}, {1, 1, 1}},
      {{0, 0, 1}, {21, 9, 1}},
      {{0, 1, 0}, {7, 5, 3}},
      {{2, -1, 3}, {2 - 7 + 63, 2 - 5 + 27, 2 - 3 + 3}},
  };
  for (const IntegerBlockMatrix* matrix : {&m, &noisy})
    for (const Case& c : cases) {
      std::int32_t out[3] = {-9, -9, -9};
      brenvik::multiplyCorner3(*matrix, c.v, out);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], c.out[j]) << "v " << c.v[0] << "," << c.v[1] << "," << c.v[2];
      std::int32_t inPlace[3] = {c.v[0], c.v[1], c.v[2]};
      // Needs all three inputs read before the first output is stored.
      brenvik::multiplyCorner3(*matrix, inPlace, inPlace);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(inPlace[j], c.out[j]) << "in place";
    }
}

}  // namespace
