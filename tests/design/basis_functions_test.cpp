/*
 * Checks the scalar basis functions, their index numberings, the weights and the power helpers
 * against references built inside the tests: closed forms, recurrences and small tables. Exact
 * equality is demanded where the result must be one particular rounding, and a tolerance is used
 * where only closeness to the mathematics matters. The packet numberings are tested by comparing
 * them with the direct packet functions, whose own values a separate test settles. The tests share
 * nothing but two constants and the process's floating-point environment, so those that disturb
 * the exception flags clear them at the end, and traps are unmasked only in a child process.
 */
#include <brenvik/design/basis_functions.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using brenvik::Extended;
using brenvik::testing::floatBits;

constexpr double pi = 3.141592653589793;
// Quiet, so that merely passing it to a function raises no floating-point exception.
const float notANumber = std::numeric_limits<float>::quiet_NaN();

TEST(Signs, ZeroIsNegativeForIntsAndZeroForFloats) {
  EXPECT_EQ(brenvik::integerSign(5), 1);
  EXPECT_EQ(brenvik::integerSign(0), -1);
  EXPECT_EQ(brenvik::integerSign(-3), -1);
  EXPECT_EQ(brenvik::floatSign(0.5f), 1);
  EXPECT_EQ(brenvik::floatSign(0.0f), 0);
  EXPECT_EQ(brenvik::floatSign(-0.0f), 0);
  EXPECT_EQ(brenvik::floatSign(-1e-30f), -1);
  // NaN compares false with everything, yet it must land in the negative case and not in the zero
  // case.
  EXPECT_EQ(brenvik::floatSign(notANumber), -1);
}

TEST(RademacherAndWalsh, SignsFollowTheBinaryDigitsOfX) {
  // r_k(x) is +1 where frac(2^k x) < 1/2 and -1 above, away from the jumps.
  for (int k = 0; k < 4; ++k)
    for (int s = 0; s < 64; ++s) {
      // Midpoints of 64 equal cells. The finest jumps, for k = 3, lie at multiples of 1/16, so no
      // sample touches one. For s = 8 and k = 2, x is 0.1328125, scaled is 0.53125 and the sign is
      // -1.
      const float x = (s + 0.5f) / 64;
      const double scaled = std::ldexp(static_cast<double>(x), k);
      const int expected = (scaled - std::floor(scaled) < 0.5) ? 1 : -1;
      EXPECT_EQ(brenvik::rademacherValue(k, x), expected) << "k " << k << " x " << x;
    }
  // x = 0 is itself a jump, and there the value is 0, neither sign. The product checks below
  // therefore include x = 0 as well.
  for (int n = 1; n < 16; ++n) EXPECT_EQ(brenvik::walshValue(n, 0.0f), 0) << "n " << n;
  for (float x : {0.0f, 0.3f, 0.7f, 0.99f}) {
    EXPECT_EQ(brenvik::walshValue(0, x), 1);
    // A negative index has no factors to multiply and gives the empty product, as index 0 does.
    EXPECT_EQ(brenvik::walshValue(-4, x), 1);
    // Paley order: walsh 3 = r0 r1, walsh 6 = r1 r2.
    EXPECT_EQ(brenvik::walshValue(3, x), brenvik::rademacherValue(0, x) * brenvik::rademacherValue(1, x));
    EXPECT_EQ(brenvik::walshValue(6, x), brenvik::rademacherValue(1, x) * brenvik::rademacherValue(2, x));
  }
}

TEST(WalshMatrix, HasTheSignTableAndIsOrthogonalAndSymmetric) {
  // Row n holds the signs of walsh n over eight equal cells in Paley order, so rows multiply like
  // their indices: row 3 is row 1 times row 2, and row 7 is row 1 times row 2 times row 4.
  const char* signs[8] = {"++++++++", "++++----", "++--++--", "++----++",
                          "+-+-+-+-", "+-+--+-+", "+--++--+", "+--+-++-"};
  brenvik::BlockMatrix m;
  // A stale value in every entry shows up if the builder skips one or adds to what was there.
  m.fill(99.0f);
  brenvik::buildWalshMatrix(m);
  // With this magnitude the eight squares of a row sum to 1. It is computed in long double and
  // rounded to float once, which the bitwise comparison below relies on.
  const float magnitude = static_cast<float>(1 / std::sqrt(8.0L));
  EXPECT_EQ(floatBits(magnitude), floatBits(0.35355338f));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const float expected = signs[i][j] == '+' ? magnitude : -magnitude;
      EXPECT_EQ(floatBits(m[8 * i + j]), floatBits(expected)) << "entry " << i << "," << j;
      EXPECT_EQ(m[8 * i + j], m[8 * j + i]);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      long double s = 0;
      // Summing in long double leaves only the rounding of the float entries. That puts the
      // diagonal about 3.4e-8 below 1, inside the tolerance, while the off-diagonal products
      // cancel in pairs.
      for (int k = 0; k < 8; ++k) s += static_cast<long double>(m[8 * i + k]) * m[8 * j + k];
      EXPECT_NEAR(static_cast<double>(s), i == j ? 1.0 : 0.0, 1e-7) << i << "," << j;
    }
}

TEST(Haar, LevelAndPositionSplitTheIndex) {
  for (int n = 2; n <= 16; ++n) {
    // The level is the position of the highest set bit of n - 1. For n = 6, n - 1 = 5 gives level
    // 2, and the position is 6 - 4 = 2; positions run from 1 to 2^level.
    int level = 0;
    while (((n - 1) >> (level + 1)) != 0) ++level;
    EXPECT_EQ(brenvik::haarLevel(n), level) << "n " << n;
    EXPECT_EQ(brenvik::haarPosition(n), n - (1 << level)) << "n " << n;
  }
  // Large powers of two plus one, where a ratio of logarithms would drift.
  for (int k : {20, 29, 30}) EXPECT_EQ(brenvik::haarLevel(std::ldexp(1.0, k) + 1), k);
}

TEST(Haar, ValuesOnTheClosedSupportWithTheMidpointNegative) {
  // The amplitude is 2^(level/2): root2 at level 1, 2 at level 2 and root8 at level 3.
  const Extended root2 = std::sqrt(2.0L);
  const Extended root8 = std::sqrt(8.0L);
  struct Case {
    int n;
    double x;
    Extended value;
  };
  // Index 9 is level 3, position 1, with support [0, 1/8] and midpoint 1/16, so 0.0625 already
  // gives -root8 and 0.125 still does. Because supports are closed, neighbours share an end point:
  // at x = 0.5, index 3 gives -root2 and index 4 gives root2.
  const Case cases[] = {
      {1, 0, 1},       {1, 1, 1},         {1, 1.5, 0},      {1, -0.1, 0},        {2, 0.25, 1},       {2, 0.5, -1},
      {2, 1, -1},      {2, 1.01, 0},      {3, 0, root2},    {3, 0.25, -root2},   {3, 0.5, -root2},   {3, 0.75, 0},
      {4, 0.5, root2}, {4, 0.75, -root2}, {4, 1, -root2},   {4, 0.4999, 0},      {8, 0.8, 2},        {8, 0.9, -2},
      {8, 0.7, 0},     {9, 0.05, root8},  {9, 0.1, -root8}, {9, 0.0625, -root8}, {9, 0.125, -root8}, {9, 0.13, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(brenvik::haarValue(c.n, c.x), c.value) << "n " << c.n << " x " << c.x;
  // NaN lies in no interval, so even the constant function of index 1 gives 0 for it.
  EXPECT_EQ(brenvik::haarValue(1, std::nan("")), 0);
  EXPECT_EQ(brenvik::haarValue(5, std::nan("")), 0);
}

TEST(Packets, IntervalsAreHalfOpenAndFrequencyZeroIsOne) {
  // The constant is not windowed: it is 1 outside every packet interval and for NaN too, unlike
  // the other frequencies below.
  for (float x : {-1.0f, 0.0f, 2.0f, 100.0f, notANumber}) {
    EXPECT_EQ(brenvik::cosPacketValue(3, 0, x), 1);
    EXPECT_EQ(brenvik::fullCosPacketValue(3, 0, x), 1);
    EXPECT_EQ(brenvik::fullSinPacketValue(3, 0, x), 1);
  }
  // cosPacketValue(1, 2, x) is cos(2x) on [pi/2, pi).
  const float halfPi = static_cast<float>(pi / 2);  // just above pi/2
  // The float nearest pi lies slightly above pi, so its predecessor is the last float inside the
  // interval. The expected cosine is taken in double and only then widened; one computed in
  // extended precision could differ in the low bits and fail the exact comparison.
  for (float x : {halfPi, 2.0f, 3.0f, std::nextafter(static_cast<float>(pi), 0.0f)})
    EXPECT_EQ(brenvik::cosPacketValue(1, 2, x), static_cast<Extended>(std::cos(2.0 * x))) << x;
  for (float x : {std::nextafter(halfPi, 0.0f), static_cast<float>(pi), 4.0f, notANumber})
    EXPECT_EQ(brenvik::cosPacketValue(1, 2, x), 0) << x;
  // The full packets cover a whole period: m = 1, n = 2 is [pi, 2pi).
  for (float x : {3.2f, 4.5f, 6.2f}) {
    EXPECT_EQ(brenvik::fullCosPacketValue(1, 2, x), static_cast<Extended>(std::cos(2.0 * x))) << x;
    EXPECT_EQ(brenvik::fullSinPacketValue(1, 2, x), static_cast<Extended>(std::sin(2.0 * x))) << x;
  }
  // One sample just below pi and one just above 2pi, to check both ends of the interval.
  for (float x : {3.1f, 6.3f}) {
    EXPECT_EQ(brenvik::fullCosPacketValue(1, 2, x), 0) << x;
    EXPECT_EQ(brenvik::fullSinPacketValue(1, 2, x), 0) << x;
  }
}

TEST(Packets, DyadicAndTriangularNumberingsOfTheFirstIndices) {
  struct Case {
    int index;
    // For a positive index, n is the largest power of two not above it and m is the rest: 11 = 8 +
    // 3 gives (3, 8).
    int dyadicM, dyadicN;
    // Frequency n owns n consecutive indices, ending at n(n + 1)/2, and m counts from 0 within
    // them. Index 5 follows the 3 indices of frequencies 1 and 2, so n = 3 and m = 5 - 3 - 1 = 1.
    int triangularM, triangularN;
  };
  // n = 0 stands for the constant 1.
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {2, 0, 2, 0, 2}, {3, 1, 2, 1, 2}, {4, 0, 4, 0, 3},  {5, 1, 4, 1, 3},
      {6, 2, 4, 2, 3}, {7, 3, 4, 0, 4}, {8, 0, 8, 1, 4}, {9, 1, 8, 2, 4}, {10, 2, 8, 3, 4}, {11, 3, 8, 0, 5},
  };
  for (const Case& c : cases)
    for (int s = 0; s < 160; ++s) {
      // Samples across [0, 2pi) and a little beyond, so every candidate packet
      // is non-zero somewhere and distinct packets differ somewhere.
      const float x = s * 0.045f;
      EXPECT_EQ(brenvik::dyadicCosPacketValue(c.index, x), brenvik::cosPacketValue(c.dyadicM, c.dyadicN, x))
          << "index " << c.index << " x " << x;
      EXPECT_EQ(brenvik::triangularCosPacketValue(c.index, x), brenvik::cosPacketValue(c.triangularM, c.triangularN, x))
          << "index " << c.index << " x " << x;
      EXPECT_EQ(brenvik::triangularFullCosPacketValue(c.index, x),
                brenvik::fullCosPacketValue(c.triangularM, c.triangularN, x))
          << "index " << c.index << " x " << x;
      EXPECT_EQ(brenvik::triangularFullSinPacketValue(c.index, x),
                brenvik::fullSinPacketValue(c.triangularM, c.triangularN, x))
          << "index " << c.index << " x " << x;
    }
  // An exact power of two must open a new frequency. A level found one too low would read 8 as (4,
  // 4) instead of (0, 8).
  for (float x : {0.01f, 1.0f, 2.9f}) {
    EXPECT_EQ(brenvik::dyadicCosPacketValue(8, x), brenvik::cosPacketValue(0, 8, x));
    EXPECT_EQ(brenvik::dyadicCosPacketValue(64, x), brenvik::cosPacketValue(0, 64, x));
  }
  // Triangular numbers sit at the end of their frequency: 28 is (6, 7), 29 is
  // (0, 8); the index 36 = 8*9/2 is (7, 8).
  for (float x : {0.05f, 0.5f, 3.0f}) {
    EXPECT_EQ(brenvik::triangularCosPacketValue(28, x), brenvik::cosPacketValue(6, 7, x));
    EXPECT_EQ(brenvik::triangularCosPacketValue(29, x), brenvik::cosPacketValue(0, 8, x));
    EXPECT_EQ(brenvik::triangularCosPacketValue(36, x), brenvik::cosPacketValue(7, 8, x));
  }
  EXPECT_EQ(brenvik::triangularFullSinPacketValue(0, 1.0f), 1);
  for (float x : {0.0f, 1.0f, 4.0f, 6.28f})
    EXPECT_EQ(brenvik::triangularFullSinPacketValue(1, x), static_cast<Extended>(std::sin(static_cast<double>(x))));
  // 2pi rounded to float falls just above 2pi, hence outside the half-open period, whereas 6.28
  // above is still inside.
  for (float x : {static_cast<float>(2 * pi), 7.0f}) EXPECT_EQ(brenvik::triangularFullSinPacketValue(1, x), 0);
}

TEST(Chebyshev, MatchesTheThreeTermRecurrence) {
  EXPECT_EQ(brenvik::chebyshevValue(0, 0.3f), 1);
  // T3(0.5) = 4/8 - 3/2 = -1, which must come out exactly; T2 on the next line is allowed a
  // rounding error.
  EXPECT_EQ(brenvik::chebyshevValue(3, 0.5f), -1);
  EXPECT_NEAR(static_cast<double>(brenvik::chebyshevValue(2, 0.5f)), -0.5, 1e-17);
  for (float x : {-1.0f, -0.7f, -0.1f, 0.0f, 0.25f, 0.9f, 1.0f}) {
    // These start as T0 and T1, so current holds T_n at the top of pass n. With x = 0.5 the
    // sequence would run 0.5, -0.5, -1.
    long double previous = 1, current = x;
    for (int n = 1; n <= 12; ++n) {
      EXPECT_NEAR(static_cast<double>(brenvik::chebyshevValue(n, x)), static_cast<double>(current), 1e-15)
          << "n " << n << " x " << x;
      const long double next = 2 * static_cast<long double>(x) * current - previous;
      previous = current;
      current = next;
    }
  }
}

TEST(Weights, DctRdctAndBoundaryWeights) {
  EXPECT_EQ(brenvik::dctWeight(0), 1 / std::sqrt(2.0L));
  EXPECT_NEAR(static_cast<double>(brenvik::dctWeight(0)), 0.70710678118654752, 1e-17);
  EXPECT_EQ(brenvik::dctWeight(3), 1);
  // Only index 0 has the reduced weight; a negative index is treated like any other.
  EXPECT_EQ(brenvik::dctWeight(-1), 1);

  // The range goes one step beyond 0..7 on each side: indices outside the block take the interior
  // weight.
  for (int i = -1; i <= 8; ++i) {
    // A zero exponent of either sign gives 1, and NaN is handled as if it were zero instead of
    // spreading into the result.
    EXPECT_EQ(brenvik::rdctWeightPower(0.0f, i), 1);
    EXPECT_EQ(brenvik::rdctWeightPower(-0.0f, i), 1);
    EXPECT_EQ(brenvik::rdctWeightPower(notANumber, i), 1);
    const double weight = (i == 0 || i == 7) ? 1 / std::sqrt(14.0) : 2 / std::sqrt(14.0);
    EXPECT_NEAR(static_cast<double>(brenvik::rdctWeightPower(1.0f, i)), weight, 1e-16) << i;
    // The exponent -2 gives the inverse square of the weight: 14 at the two ends and 14/4 = 3.5
    // elsewhere.
    EXPECT_NEAR(static_cast<double>(brenvik::rdctWeightPower(-2.0f, i)), 1 / (weight * weight), 1e-13) << i;
  }
  EXPECT_NEAR(static_cast<double>(brenvik::rdctWeightPower(2.0f, 0)), 1.0 / 14, 1e-18);
  EXPECT_NEAR(static_cast<double>(brenvik::rdctWeightPower(2.0f, 3)), 4.0 / 14, 1e-18);

  struct Case {
    int size, index, weight;
  };
  // Index 0 weighs 1 for every size listed, but the last index does so only when the size is even:
  // (8, 7) gives 1, while (7, 6) and (3, 2) give 2.
  const Case cases[] = {{8, 0, 1}, {8, 7, 1}, {8, 3, 2}, {7, 6, 2}, {7, 0, 1},
                        {7, 3, 2}, {1, 0, 1}, {2, 1, 1}, {3, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(brenvik::boundaryWeight(c.size, c.index), c.weight) << c.size << "," << c.index;
}

TEST(Powers, IntegerPowerRoundsAfterEveryProduct) {
  EXPECT_EQ(brenvik::integerPower(2, 10), 1024);
  EXPECT_EQ(brenvik::integerPower(-3, 3), -27);
  EXPECT_EQ(brenvik::integerPower(7.5f, 0), 1);
  // A negative exponent runs no products and yields 1, not a reciprocal.
  EXPECT_EQ(brenvik::integerPower(7.5f, -5), 1);
  // Each of the ten products is rounded to float.
  float stepwise = 1;
  // Storing into a float on each turn is the point: a product carried in wider precision and
  // rounded once at the end could differ in the last bits.
  for (int i = 0; i < 10; ++i) stepwise = 1.1f * stepwise;
  EXPECT_EQ(floatBits(brenvik::integerPower(1.1f, 10)), floatBits(stepwise));
}

TEST(Powers, CappedPowerCases) {
  EXPECT_EQ(brenvik::cappedPower(2, 0), 1);
  EXPECT_EQ(brenvik::cappedPower(2, -0.0f), 1);
  EXPECT_EQ(brenvik::cappedPower(2, notANumber), 1);
  // The cap depends on the arguments, not on the size of the power: base above 1.2 and exponent
  // above 50 together give 256, although 1.2^51 is near 10900. Powers above 256 pass unchanged
  // when either condition fails, as the next cases show.
  EXPECT_EQ(brenvik::cappedPower(1.2f, 51), 256);  // the float 1.2 is above the double 1.2
  EXPECT_EQ(brenvik::cappedPower(3, 50.5f), 256);
  // 1.1 is not above 1.2: the power of the float nearest 1.1.
  EXPECT_EQ(floatBits(brenvik::cappedPower(1.1f, 100)), 0x46575292u);
  EXPECT_EQ(floatBits(brenvik::cappedPower(1.1f, 100)), floatBits(13780.643f));
  // 50 is not above 50.
  EXPECT_EQ(brenvik::cappedPower(2, 50), 1125899906842624.0f);
  // The biased exponent is 127 + 50 = 177 and the fraction is zero, so the power of two is exact.
  EXPECT_EQ(floatBits(brenvik::cappedPower(2, 50)), 0x58800000u);
  // The base is above 1.2 here, but the exponent is not above 50, so the power is computed in long
  // double and rounded once to float.
  EXPECT_EQ(brenvik::cappedPower(1.2f, 50), static_cast<float>(std::pow(static_cast<long double>(1.2f), 50.0L)));
  EXPECT_EQ(brenvik::cappedPower(0.5f, -3), 8);
}

TEST(Powers, CappedPowerFailuresGive256AndLeaveTheCallersFlagsAlone) {
  struct Case {
    float base, exponent;
    bool fails;
  };
  const Case cases[] = {
      {1.19f, 1000, true},   // beyond the float range
      {1e30f, 2, true},      // finite in extended, too large for a float
      {-2, 0.5f, true},      // not a number
      {0, -1, true},         // infinite
      {-0.0f, -3, true},     // minus infinity
      {1.2f, 49.5f, false},  // not capped and finite
  };
  for (const Case& c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // Stands for a flag the caller had already raised. Afterwards exactly this flag must remain,
    // so the call may neither leak overflow, invalid or divide-by-zero nor wipe what was there.
    std::feraiseexcept(FE_INEXACT);
    const float result = brenvik::cappedPower(c.base, c.exponent);
    // Read before anything else is computed, because the reference power further down may raise
    // flags of its own.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT) << c.base << "^" << c.exponent;
    // Only the last case does not fail, which is why the reference can spell out its exponent,
    // 49.5.
    if (c.fails)
      EXPECT_EQ(result, 256) << c.base << "^" << c.exponent;
    else
      EXPECT_EQ(result, static_cast<float>(std::pow(static_cast<long double>(c.base), 49.5L)));
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// An unhandled trap would kill the child by a signal, which does not count as exit code 0. Exit
// code 3 means that a result was not 256 or that the trap mask changed.
TEST(PowersDeathTest, CappedPowerCatchesOverflowEvenWithTrapsUnmasked) {
  // In a child process: a caller that unmasks the faults still gets 256 and
  // its trap mask back.
  EXPECT_EXIT(
      {
        feenableexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
        const bool capped = brenvik::cappedPower(1.19f, 1000) == 256 && brenvik::cappedPower(-2, 0.5f) == 256 &&
                            brenvik::cappedPower(0, -1) == 256;
        const bool trapsKept = fegetexcept() == (FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
        std::exit(capped && trapsKept ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST(OutsideTheDomains, FunctionsReturnWhatTheMathematicsGivesWithoutUndefinedBehaviour) {
  // Nothing is guarded: these give the library's values. Under the
  // sanitizer preset the calls also show that no integer step overflows; the
  // triangular numbering's NaN ceiling becomes INT_MIN without a conversion
  // of NaN to int.
  EXPECT_EQ(brenvik::haarLevel(1), -std::numeric_limits<double>::infinity());
  // The level comes from the logarithm of n - 1: that of 0 is minus infinity, and that of -0.5
  // does not exist.
  EXPECT_TRUE(std::isnan(brenvik::haarLevel(0.5)));
  // The polynomial itself would be 2 * 4 - 1 = 7 here, but the value goes through the arccosine,
  // which has no real result beyond 1.
  EXPECT_TRUE(std::isnan(brenvik::chebyshevValue(2, 2.0f)));
  EXPECT_TRUE(std::isnan(static_cast<double>(brenvik::haarValue(0, 0.5))));
  EXPECT_EQ(brenvik::dyadicCosPacketValue(-3, 1.0f), 1);
  // The results are discarded; what counts is that the extreme indices pass through the integer
  // steps.
  for (int index : {-1, -100, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    (void)brenvik::triangularCosPacketValue(index, 1.0f);
    (void)brenvik::triangularFullSinPacketValue(index, 1.0f);
  }
  (void)brenvik::boundaryWeight(std::numeric_limits<int>::min(), 0);
  (void)brenvik::walshValue(std::numeric_limits<int>::max(), 0.3f);
  (void)brenvik::cosPacketValue(std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1.0f);
  // The calls above raise flags on purpose, and later tests in the process should not inherit
  // them.
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
