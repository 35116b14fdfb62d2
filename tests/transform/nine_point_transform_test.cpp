/*
 * Checks an in-place nine-point cosine transform against exact vectors, listed decimals and a
 * direct long double sum. The transform overwrites its argument, so the tests go through a helper
 * that works on a copy and leaves the input available for comparison. Halving the two end samples
 * and the whole sum makes the transform its own inverse, which the random vectors confirm by
 * applying it twice. Its constants and their stored flags are globals shared by the tests in a
 * process, so they are read only after a transform has run.
 */
#include <brenvik/transform/nine_point_transform.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using brenvik::testing::floatBits;
using Nine = std::array<float, 9>;

Nine transformed(Nine x) {
  brenvik::ninePointTransform(x.data());
  return x;
}

// The definition, summed directly in long double:
// y[k] = 1/2 sum_n w(n) x[n] cos(pi n k / 8), w(0) = w(8) = 1/2.
std::array<long double, 9> directCosineTransform(const Nine& x) {
  const long double pi = 3.141592653589793238462643383279503L;
  std::array<long double, 9> y{};
  for (int k = 0; k < 9; ++k) {
    long double s = 0;
    for (int n = 0; n < 9; ++n) {
      const long double w = (n == 0 || n == 8) ? 0.5L : 1.0L;
      s += w * x[n] * std::cos(pi * n * k / 8);
    }
    y[k] = s / 2;
  }
  return y;
}

TEST(NinePointTransform, ExactCasesArePinnedBitForBit) {
  struct Case {
    Nine in;
    Nine out;
  };
  // By the definition, nine ones have weights adding up to 8, halved to 4. A lone end sample gives
  // 1/2 * 1/2 = 0.25 with the sign of its cosine, and the middle one gives 0.5 * cos(pi k / 2).
  // The zeros must be +0, as bits are compared.
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, {0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f}},
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, {0.5f, 0, -0.5f, 0, 0.5f, 0, -0.5f, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    const Nine y = transformed(c.in);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(floatBits(y[k]), floatBits(c.out[k])) << "output " << k;
  }
}

TEST(NinePointTransform, ImpulseAndRampMatchTheDirectSumAndTheListedValues) {
  struct Case {
    Nine in;
    Nine listed;  // to the seven digits given
  };
  const Case cases[] = {
      {{0, 1, 0, 0, 0, 0, 0, 0, 0},
       {0.5f, 0.4619398f, 0.3535534f, 0.1913417f, 0, -0.1913417f, -0.3535534f, -0.4619398f, -0.5f}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {16, -6.568536f, 0, -0.8099573f, 0, -0.3616157f, 0, -0.2598915f, 0}},
  };
  for (const Case& c : cases) {
    const Nine y = transformed(c.in);
    const auto reference = directCosineTransform(c.in);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(y[k], reference[k], 4e-6) << "output " << k;
      // The tolerance is relative above 1, where seven digits leave fewer decimals, and absolute
      // below: 16 is allowed 9.6e-6, and 0 is allowed 6e-7.
      EXPECT_NEAR(y[k], c.listed[k], 6e-7 * std::max(1.0f, std::fabs(c.listed[k]))) << "output " << k;
    }
  }
}

TEST(NinePointTransform, RandomVectorsMatchTheDirectSumAndComeBackWhenTransformedTwice) {
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> sample(-255, 255);
  for (int trial = 0; trial < 200; ++trial) {
    Nine x;
    for (float& v : x) v = sample(generator);
    const Nine y = transformed(x);
    const auto reference = directCosineTransform(x);
    // Outputs can reach 255 * 4 = 1020, where floats are about 6e-5 apart, so 2e-4 allows only a
    // few steps of rounding.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(y[k], reference[k], 2e-4) << "trial " << trial << " output " << k;
    const Nine back = transformed(y);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], x[k], 0.001) << "trial " << trial << " sample " << k;
  }
}

TEST(NinePointTransform, CachesItsFiveConstantsOnceAndRepeatsBitForBit) {
  const Nine ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const Nine first = transformed(ramp);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(brenvik::ninePointConstantStored[i], 1) << "K" << i + 1;
  // Each halved cosine is rounded to float before the last two constants are formed from k1 and
  // k3. Adding or subtracting in double first could change the last bit and fail the comparison.
  const float k1 = static_cast<float>(std::cos(0.39269908169872414) * 0.5);
  const float k2 = static_cast<float>(std::cos(0.7853981633974483) * 0.5);
  const float k3 = static_cast<float>(std::cos(1.1780972450961724) * 0.5);
  const float expected[5] = {k1, k2, k3, k1 + k3, k1 - k3};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(floatBits(brenvik::ninePointConstants[i]), floatBits(expected[i])) << "K" << i + 1;
  EXPECT_NEAR(brenvik::ninePointConstants[3], 0.6532815f, 1e-7);
  EXPECT_NEAR(brenvik::ninePointConstants[4], 0.2705981f, 1e-7);
  const Nine second = transformed(ramp);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(floatBits(second[k]), floatBits(first[k]));
}

TEST(NinePointTransform, EvenOutputsDependOnlyOnMirrorSumsAndOddOnesOnDifferences) {
  // Swapping x[n] and x[8 - n] keeps the sums and negates the differences.
  const Nine x = {3, -1, 4, 1, -5, 9, 2, -6, 5};
  Nine mirrored;
  for (int n = 0; n < 9; ++n) mirrored[n] = x[8 - n];
  const Nine y = transformed(x);
  const Nine z = transformed(mirrored);
  // Mirroring turns cos(pi n k / 8) into itself for even k and into its negative for odd k. For
  // the pair 3 and 5 the sum stays 8 and the difference goes from -2 to 2. Float addition
  // commutes, so even outputs keep their exact bits.
  for (int k = 0; k < 9; k += 2) EXPECT_EQ(floatBits(z[k]), floatBits(y[k])) << "output " << k;
  for (int k = 1; k < 9; k += 2) EXPECT_EQ(z[k], -y[k]) << "output " << k;
}

}  // namespace
