#include <brenvik/design/orthonormalisation.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using brenvik::BlockMatrix;
using brenvik::Extended;
using brenvik::ExtendedBlockMatrix;
using brenvik::testing::floatBits;

BlockMatrix toFloat(const ExtendedBlockMatrix& m) {
  BlockMatrix f;
  for (int i = 0; i < 64; ++i) f[i] = static_cast<float>(m[i]);
  return f;
}

ExtendedBlockMatrix toExtended(const BlockMatrix& m) {
  ExtendedBlockMatrix e;
  for (int i = 0; i < 64; ++i) e[i] = m[i];
  return e;
}

// The three operations on one input, all returned in extended precision.
struct Results {
  ExtendedBlockMatrix single, extended, repeated;
};

Results orthonormaliseAll(const ExtendedBlockMatrix& a) {
  BlockMatrix q;
  q.fill(5);
  brenvik::orthonormaliseColumns8(toFloat(a), q);
  Results r;
  r.extended.fill(5);
  brenvik::orthonormaliseColumns8Extended(a, r.extended);
  brenvik::orthonormaliseColumns8Repeated(a, r.repeated);
  r.single = toExtended(q);
  return r;
}

// The largest deviation of q^T q from the identity.
long double orthonormalityError(const ExtendedBlockMatrix& q) {
  long double worst = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      long double s = 0;
      for (int r = 0; r < 8; ++r) s += q[8 * r + i] * q[8 * r + j];
      worst = std::max(worst, std::fabs(s - (i == j ? 1 : 0)));
    }
  return worst;
}

// An independent QR with positive diagonal: R is the Cholesky factor of
// a^T a, and Q = a R^-1 by back substitution, all in long double.
ExtendedBlockMatrix choleskyQ(const ExtendedBlockMatrix& a) {
  long double g[8][8];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      g[i][j] = 0;
      for (int r = 0; r < 8; ++r) g[i][j] += a[8 * r + i] * a[8 * r + j];
    }
  long double rr[8][8] = {};
  for (int i = 0; i < 8; ++i) {
    for (int j = i; j < 8; ++j) {
      long double s = g[i][j];
      for (int k = 0; k < i; ++k) s -= rr[k][i] * rr[k][j];
      rr[i][j] = (i == j) ? std::sqrt(s) : s / rr[i][i];
    }
  }
  ExtendedBlockMatrix q{};
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) {
      long double s = a[8 * r + j];
      for (int k = 0; k < j; ++k) s -= q[8 * r + k] * rr[k][j];
      q[8 * r + j] = s / rr[j][j];
    }
  return q;
}

ExtendedBlockMatrix randomWellConditioned(std::mt19937& generator) {
  std::uniform_real_distribution<double> entry(-1, 1);
  ExtendedBlockMatrix a;
  for (Extended& v : a) v = entry(generator);
  for (int i = 0; i < 8; ++i) a[9 * i] += 4;
  return a;
}

TEST(Orthonormalisation, IdentityDiagonalAndUpperTriangularGiveTheIdentity) {
  ExtendedBlockMatrix identity{}, diagonal{}, upper{};
  for (int i = 0; i < 8; ++i) {
    identity[9 * i] = 1;
    diagonal[9 * i] = 0.25L * (i + 1) * (i + 1);
    for (int j = i; j < 8; ++j) upper[8 * i + j] = 1;
  }
  // Exactly for the identity and the triangle, whose reduced columns are unit
  // vectors; within one rounding of d * (1 / d) for the diagonal.
  struct Case {
    const ExtendedBlockMatrix* a;
    double floatTolerance, extendedTolerance;
  };
  const Case cases[] = {{&identity, 0, 0}, {&upper, 0, 0}, {&diagonal, 6e-8, 1.1e-19}};
  for (const Case& c : cases) {
    const Results r = orthonormaliseAll(*c.a);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(static_cast<double>(r.single[i] - identity[i]), 0.0, c.floatTolerance) << i;
      EXPECT_NEAR(static_cast<double>(r.extended[i] - identity[i]), 0.0, c.extendedTolerance) << i;
      EXPECT_NEAR(static_cast<double>(r.repeated[i] - identity[i]), 0.0, c.extendedTolerance) << i;
    }
  }
}

TEST(Orthonormalisation, ThreeFourColumnBecomesThreeFifthsFourFifths) {
  // Column 0 is (3, 4, 0, ...); the others are those of the identity.
  ExtendedBlockMatrix a{};
  for (int i = 0; i < 8; ++i) a[9 * i] = 1;
  a[0] = 3;
  a[8] = 4;
  const Results r = orthonormaliseAll(a);
  EXPECT_EQ(floatBits(static_cast<float>(r.single[0])), floatBits(0.6f));
  EXPECT_EQ(floatBits(static_cast<float>(r.single[8])), floatBits(0.8f));
  for (const ExtendedBlockMatrix* q : {&r.extended, &r.repeated}) {
    EXPECT_NEAR(static_cast<double>((*q)[0] - 0.6L), 0.0, 1e-19);
    EXPECT_NEAR(static_cast<double>((*q)[8] - 0.8L), 0.0, 1e-19);
  }
  for (int row = 2; row < 8; ++row) {
    EXPECT_EQ(r.single[8 * row], 0);
    EXPECT_EQ(r.extended[8 * row], 0);
    EXPECT_EQ(r.repeated[8 * row], 0);
  }
}

TEST(Orthonormalisation, RandomMatricesGiveTheQOfTheirQrFactorisation) {
  std::mt19937 generator(9);
  for (int trial = 0; trial < 40; ++trial) {
    const ExtendedBlockMatrix a = randomWellConditioned(generator);
    const ExtendedBlockMatrix reference = choleskyQ(a);
    const Results r = orthonormaliseAll(a);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(static_cast<double>(r.single[i]), static_cast<double>(reference[i]), 2e-6) << trial << ":" << i;
      EXPECT_NEAR(static_cast<double>(r.extended[i]), static_cast<double>(reference[i]), 1e-16) << trial << ":" << i;
      EXPECT_NEAR(static_cast<double>(r.repeated[i]), static_cast<double>(reference[i]), 1e-16) << trial << ":" << i;
    }
    EXPECT_LT(orthonormalityError(r.single), 2e-6L);
    EXPECT_LT(orthonormalityError(r.extended), 1e-17L);
    EXPECT_LT(orthonormalityError(r.repeated), 1e-17L);
    // q's column i lies in the span of a's columns 0..i: q^T a is upper
    // triangular, with a positive diagonal.
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j <= i; ++j) {
        long double s = 0;
        for (int row = 0; row < 8; ++row) s += r.repeated[8 * row + i] * a[8 * row + j];
        if (j < i)
          EXPECT_NEAR(static_cast<double>(s), 0.0, 1e-16) << trial << ":" << i << "," << j;
        else
          EXPECT_GT(s, 0) << trial << ":" << i;
      }
  }
}

TEST(OrthonormaliseColumns8Repeated, OrthogonalColumnsTakeOnePassAndProjectionsAtLeastTwo) {
  // Columns of the identity, then e_i + c * e_0 with a projection of length |c|.
  ExtendedBlockMatrix identity{};
  for (int i = 0; i < 8; ++i) identity[9 * i] = 1;
  ExtendedBlockMatrix q;
  int passes[8];
  brenvik::orthonormaliseColumns8Repeated(identity, q, passes);
  EXPECT_EQ(passes[0], 0);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(passes[i], 1) << i;

  ExtendedBlockMatrix a = identity;
  a[1] = 0.5L;   // column 1 has a projection of 0.5 on column 0
  a[2] = 0.01;   // column 2 exactly at the threshold, the double nearest 0.01
  a[3] = 0.01L;  // column 3 just below it: the extended 0.01 is smaller
  a[4] = -0.3L;
  brenvik::orthonormaliseColumns8Repeated(a, q, passes);
  EXPECT_GE(passes[1], 2);
  EXPECT_GE(passes[2], 2);
  EXPECT_EQ(passes[3], 1);
  EXPECT_GE(passes[4], 2);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(passes[i], 1) << i;
  EXPECT_LT(orthonormalityError(q), 1e-18L);
}

TEST(OrthonormaliseColumns8Repeated, AgreesWithASinglePassAndEveryOperationAcceptsOneMatrixForBoth) {
  std::mt19937 generator(10);
  for (int trial = 0; trial < 20; ++trial) {
    const ExtendedBlockMatrix a = randomWellConditioned(generator);
    ExtendedBlockMatrix single, repeated;
    brenvik::orthonormaliseColumns8Extended(a, single);
    brenvik::orthonormaliseColumns8Repeated(a, repeated);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(static_cast<double>(repeated[i] - single[i]), 0.0, 1e-18) << i;
    ExtendedBlockMatrix inPlace = a;
    brenvik::orthonormaliseColumns8Repeated(inPlace, inPlace);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(inPlace[i], repeated[i]) << i;
    inPlace = a;
    brenvik::orthonormaliseColumns8Extended(inPlace, inPlace);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(inPlace[i], single[i]) << i;
    BlockMatrix floatInPlace = toFloat(a), floatSeparate;
    brenvik::orthonormaliseColumns8(floatInPlace, floatSeparate);
    brenvik::orthonormaliseColumns8(floatInPlace, floatInPlace);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(floatBits(floatInPlace[i]), floatBits(floatSeparate[i])) << i;
  }
}

TEST(OrthonormaliseColumns8Repeated, RepairsTheOrthogonalityThatOnePassLosesOnAHilbertMatrix) {
  // The Hilbert matrix of order 8 has a condition number near 1.5e10. The
  // classical coefficients, taken from the input column, lose orthogonality in
  // proportion to its square (about 2e-2 here; coefficients from the reduced
  // column would lose only about 2e-10); the repeated passes keep it at
  // rounding level.
  ExtendedBlockMatrix hilbert;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) hilbert[8 * i + j] = 1.0L / (i + j + 1);
  ExtendedBlockMatrix single, repeated;
  int passes[8];
  brenvik::orthonormaliseColumns8Extended(hilbert, single);
  brenvik::orthonormaliseColumns8Repeated(hilbert, repeated, passes);
  EXPECT_GT(orthonormalityError(single), 1e-3L);
  EXPECT_LT(orthonormalityError(repeated), 1e-17L);
  for (int i = 1; i < 8; ++i) {
    EXPECT_GE(passes[i], 2) << i;
    EXPECT_LE(passes[i], 3) << i;
  }
}

TEST(Orthonormalisation, DependentColumnsEndAndBoundThePasses) {
  ExtendedBlockMatrix a{};
  for (int i = 0; i < 8; ++i) a[9 * i] = 1;
  for (int r = 0; r < 8; ++r) a[8 * r + 3] = 2 * a[8 * r + 0] - a[8 * r + 1];  // column 3 = 2 c0 - c1
  ExtendedBlockMatrix q;
  int passes[8];
  brenvik::orthonormaliseColumns8Repeated(a, q, passes);
  for (int i = 1; i < 8; ++i) EXPECT_LE(passes[i], brenvik::maxOrthonormalisationPasses) << i;
  EXPECT_FALSE(std::isfinite(q[8 * 0 + 3]));

  // A column that is zero from the start.
  ExtendedBlockMatrix zero = a;
  for (int r = 0; r < 8; ++r) zero[8 * r + 5] = 0;
  brenvik::orthonormaliseColumns8Repeated(zero, q, passes);
  for (int i = 1; i < 8; ++i) EXPECT_LE(passes[i], brenvik::maxOrthonormalisationPasses) << i;
  ExtendedBlockMatrix singleQ;
  BlockMatrix floatQ;
  brenvik::orthonormaliseColumns8Extended(zero, singleQ);
  brenvik::orthonormaliseColumns8(toFloat(zero), floatQ);
  EXPECT_FALSE(std::isfinite(singleQ[8 * 5 + 5]));
  EXPECT_FALSE(std::isfinite(floatQ[8 * 5 + 5]));
}

}  // namespace
