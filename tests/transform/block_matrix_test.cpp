// The 8x8 block-matrix and 8-vector helpers.
#include <brenvik/transform/block_matrix.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace brenvik {
namespace {

using testing::floatBits;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

BlockMatrix identity8() {
  BlockMatrix m{};
  for (int i = 0; i < 8; ++i) m[8 * i + i] = 1.0f;
  return m;
}

// Row 0 of m * in with the given first-row entries and inputs; the other
// rows of m are zero and must give +0.
float firstRow(std::array<float, 8> row, std::array<float, 8> in, bool truncated = false) {
  BlockMatrix m{};
  for (int j = 0; j < 8; ++j) m[j] = row[j];
  float out[8];
  // NaN marks an output that the call fails to write: its bits are not 0, so the check on rows 1
  // to 7 catches it.
  for (float& o : out) o = nan;
  if (truncated)
    multiplyMatrix8Truncated(m, in.data(), out);
  else
    multiplyMatrix8(m, in.data(), out);
  // Bits are compared because -0 equals 0 as a float. With inf or NaN inputs this also shows that
  // zero entries are skipped, since 0 * inf would leave NaN here.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(floatBits(out[i]), 0u) << "row " << i;
  return out[0];
}

TEST(KroneckerDelta, OneOnlyForEqualArguments) {
  EXPECT_EQ(kroneckerDelta(3, 3), 1);
  EXPECT_EQ(kroneckerDelta(3, 4), 0);
  EXPECT_EQ(kroneckerDelta(-1, -1), 1);
  EXPECT_EQ(kroneckerDelta(INT_MIN, INT_MAX), 0);
}

TEST(MultiplyMatrix8, RoundsTheRunningSumToFloatAfterEveryTermInOrder) {
  // 2^-24 is half the float step above 1, a tie that goes to the even neighbour 1. With the 1
  // last, the small terms first reach 7 * 2^-24, or 3.5 steps of 2^-23, and adding 1 gives a tie
  // that rounds to 4 steps.
  const float tiny = std::ldexp(1.0f, -24);
  // Floats just above 2^30 are 128 apart and big has an odd last bit, so a tie at big + 64 goes up
  // to big + 128. The first product below is 64 - 2^-24: a 64-bit significand keeps the sum under
  // the tie, a double loses the 2^-24. The second is 64 - 2^-40, which even 64 bits lose, while a
  // fused step would round down to big.
  const float big = std::ldexp(1.0f, 30) + 128.0f;
  // Each 1 + 2^-24 rounds back to 1; seven of them summed first would not.
  EXPECT_EQ(firstRow({1, 1, 1, 1, 1, 1, 1, 1}, {1, tiny, tiny, tiny, tiny, tiny, tiny, tiny}), 1.0f);
  // Summed from the last term, the small ones would survive.
  EXPECT_EQ(firstRow({1, 1, 1, 1, 1, 1, 1, 1}, {tiny, tiny, tiny, tiny, tiny, tiny, tiny, 1}),
            1.0f + 4 * std::ldexp(1.0f, -23));
  // Extended-precision sum rounded once (a double sum would round up).
  EXPECT_EQ(firstRow({0, 0, 0, 1, 64.0f + std::ldexp(1.0f, -9), 0, 0, 0},
                     {0, 0, 0, big, 1.0f - std::ldexp(1.0f, -15), 0, 0, 0}),
            big);
  // No fused multiply-add: the extended sum lands on a tie first.
  EXPECT_EQ(firstRow({0, 0, 0, 0, 0, 0, 1, 64.0f + std::ldexp(1.0f, -17)},
                     {0, 0, 0, 0, 0, 0, big, 1.0f - std::ldexp(1.0f, -23)}),
            big + 128.0f);
  // 1 * -0 is -0, and +0 + -0 is +0; a sum that began with the first product would keep the sign
  // bit.
  EXPECT_EQ(floatBits(firstRow({1, 0, 0, 0, 0, 0, 0, 0}, {-0.0f, 0, 0, 0, 0, 0, 0, 0})), 0u) << "sum starts at +0";
}

TEST(MultiplyMatrix8, SkipsZeroEntriesOfEitherSign) {
  EXPECT_EQ(firstRow({0, -0.0f, 2, 0, 0, 0, 0, 0}, {inf, nan, 3, nan, inf, -inf, nan, nan}), 6.0f);
  // The skip is for exact zeros, not small values: 1e-30 still multiplies its NaN input, which
  // must reach the sum.
  EXPECT_TRUE(std::isnan(firstRow({0, 1e-30f, 2, 0, 0, 0, 0, 0}, {inf, nan, 3, 0, 0, 0, 0, 0})));

  const BlockMatrix id = identity8();
  const float in[8] = {1.5f, -7.25f, 1e30f, -1e-30f, inf, 3.0f, 255.0f, 1e-45f};
  float out[8];
  multiplyMatrix8(id, in, out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(floatBits(out[i]), floatBits(in[i])) << i;
}

TEST(MultiplyMatrix8Truncated, TruncatesEachInputTowardZeroFirst) {
  const BlockMatrix id = identity8();
  const float in[8] = {7.9f, -7.9f, 0.99f, -0.99f, 2.0f, 1e6f + 0.5f, -3.5f, 100.25f};
  const float expected[8] = {7, -7, 0, 0, 2, 1e6f, -3, 100};
  float out[8];
  multiplyMatrix8Truncated(id, in, out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  // 3.9 and -4.5 become 3 and -4 before the products, giving 1.5 - 1.0; untruncated they would
  // give 1.95 - 1.125.
  EXPECT_EQ(firstRow({0, 0.5f, 0, 0, 0, 0, 0, 0.25f}, {nan, 3.9f, inf, -inf, nan, 0, 0, -4.5f}, true), 1.5f - 1.0f);
}

// Small integer matrices multiply exactly, so the product is known.
BlockMatrix indexMatrix(int seed) {
  BlockMatrix m;
  // Entries lie between -5 and 5, so a sum of eight products stays within 200 in size and no float
  // step rounds.
  for (int i = 0; i < 64; ++i) m[i] = static_cast<float>((i * seed + 3) % 11 - 5);
  return m;
}

BlockMatrix exactProduct(const BlockMatrix& a, const BlockMatrix& b) {
  BlockMatrix t;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      long long s = 0;
      for (int k = 0; k < 8; ++k) s += static_cast<long long>(a[8 * i + k]) * static_cast<long long>(b[8 * k + j]);
      t[8 * i + j] = static_cast<float>(s);
    }
  return t;
}

TEST(MatrixProducts, LeftAndRightMultiplyOverwriteTheRightOperand) {
  const BlockMatrix a = indexMatrix(5), b = indexMatrix(7);
  // If a and b commuted, a swapped operand order would pass unnoticed.
  ASSERT_NE(exactProduct(a, b), exactProduct(b, a));

  BlockMatrix left = b;
  leftMultiply8(a, left);
  EXPECT_EQ(left, exactProduct(a, b));

  BlockMatrix right = a;
  // Here the first argument is replaced, right becoming right * b, whereas leftMultiply8 stores
  // into its second.
  rightMultiply8(right, b);
  EXPECT_EQ(right, exactProduct(a, b));

  // The same array on both sides squares it.
  BlockMatrix same = a;
  // Storing entries while others are still being summed would mix new values into the square.
  leftMultiply8(same, same);
  EXPECT_EQ(same, exactProduct(a, a));
  same = b;
  rightMultiply8(same, same);
  EXPECT_EQ(same, exactProduct(b, b));
}

TEST(MatrixProducts, RoundAfterEveryTermAndSkipNothing) {
  BlockMatrix a{}, b{};
  for (int k = 0; k < 8; ++k) {
    // Entry (0, 0) sums 1 and seven terms of 2^-24: rounded after each it stays 1, rounded once at
    // the end it would be 1 + 2^-21.
    a[k] = 1.0f;
    b[8 * k] = k == 0 ? 1.0f : std::ldexp(1.0f, -24);
  }
  leftMultiply8(a, b);
  EXPECT_EQ(b[0], 1.0f);

  // 0 * inf is formed: no term of a product is skipped.
  BlockMatrix zero{}, withInf = identity8();
  // Entry (0, 5) of the product includes 0 * inf, which is NaN; column 4 holds no inf and stays 0.
  withInf[8 * 3 + 5] = inf;
  rightMultiply8(zero, withInf);
  EXPECT_TRUE(std::isnan(zero[5]));
  EXPECT_EQ(zero[4], 0.0f);
}

TEST(DiagonalMatrices, DiagonalAndTruncatedReciprocals) {
  const float v[8] = {1.5f, -2.0f, 0.1f, 3.0f, 255.0f, 1e-3f, -0.25f, 7.0f};
  BlockMatrix d;
  d.fill(nan);
  diagonalMatrix8(v, d);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(d[8 * i + j], i == j ? v[i] : 0.0f) << i << "," << j;

  // The quotient must not be rounded to float before it is cut: 9.99999985 would become 10 and
  // 2.99999991 would become 3. 1e-3f lies just above 0.001, so its reciprocal falls just under
  // 1000 and gives 999.
  const float w[8] = {0.25f, -0.5f, 3.0f, 0.1f, 1.0f / 3.0f, -1.0f, 1e-3f, 0.3f};
  // 1 / 0.1f is 9.9999998..., 1 / (1/3.0f) is 2.99999991..., 1 / 0.3f is 3.33...
  const int expected[8] = {4, -2, 0, 9, 2, -1, 999, 3};
  IntegerBlockMatrix e;
  e.fill(-77);
  reciprocalDiagonal8(w, e);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(e[8 * i + j], i == j ? expected[i] : 0) << i << "," << j;
}

TEST(Transpose8, SwapsRowsAndColumnsOfBothKinds) {
  BlockMatrix f, ft;
  IntegerBlockMatrix n, nt;
  for (int i = 0; i < 64; ++i) {
    f[i] = static_cast<float>(i) + 0.5f;
    n[i] = -i * 1000;
  }
  f[9] = -0.0f;
  transpose8(f, ft);
  transpose8(n, nt);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(floatBits(ft[8 * j + i]), floatBits(f[8 * i + j]));
      EXPECT_EQ(nt[8 * j + i], n[8 * i + j]);
    }
}

TEST(IntegerVectors, CopiesRowsColumnsAndScaling) {
  IntegerBlockMatrix m;
  for (int i = 0; i < 64; ++i) m[i] = 10 * (i / 8) + i % 8;  // entry (r, c) = 10r + c
  std::int32_t v[8];
  getRow8(m, v, 6);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], 60 + i);
  getColumn8(m, v, 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], 10 * i + 2);

  const std::int32_t source[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
  IntegerBlockMatrix rows = m, columns = m;
  setRow8(rows, source, 3);
  setColumn8(columns, source, 5);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(rows[8 * r + c], r == 3 ? source[c] : m[8 * r + c]);
      EXPECT_EQ(columns[8 * r + c], c == 5 ? source[r] : m[8 * r + c]);
    }

  std::int32_t copy[8] = {};
  copyVector8(source, copy);
  EXPECT_TRUE(std::equal(copy, copy + 8, source));

  std::int32_t s[8] = {1, -2, 3, INT_MAX, INT_MIN, 0x40000000, 0, -7};
  scaleVector8(s, -1);
  const std::int32_t negated[8] = {-1, 2, -3, -INT_MAX, INT_MIN, -0x40000000, 0, 7};
  EXPECT_TRUE(std::equal(s, s + 8, negated));
  // This scales the negated values: -INT_MAX is 0x80000001, and four times that leaves 4 in the
  // low 32 bits, while INT_MIN and -0x40000000 leave 0.
  scaleVector8(s, 4);  // low 32 bits of each product
  const std::int32_t times4[8] = {-4, 8, -12, 4, 0, 0, 0, 28};
  EXPECT_TRUE(std::equal(s, s + 8, times4));
  scaleVector8(s, 0);
  for (std::int32_t x : s) EXPECT_EQ(x, 0);
}

}  // namespace
}  // namespace brenvik
