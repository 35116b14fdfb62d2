// The named transforms and matrix files: every pair inverts within 1e-5,
// each family is sampled as documented (chebyshev is the orthonormal
// DCT-II, computed here in double), and bad matrix files are refused with
// their reason.
#include "support/test_support.h"

#include <brenvik/design/basis_functions.h>
#include <brenvik/design/binomial_matrix.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/transform/rdct_matrix.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

namespace brenvik::testing {
namespace {

// Uses EXPECT because ASSERT needs a function returning void; after an unknown name the test goes
// on with a default pair.
TransformPair named(const std::string& name) {
  TransformPair pair;
  EXPECT_TRUE(namedTransform(name, pair)) << name;
  return pair;
}

TEST(Transforms, EveryNamedPairInvertsWithinTheTolerance) {
  EXPECT_EQ(transformNames(),
            (std::vector<std::string>{"rdct", "walsh", "haar", "chebyshev", "cospacket", "binomial", "identity"}));
  for (const std::string& name : transformNames()) {
    SCOPED_TRACE(name);
    const TransformPair pair = named(name);
    EXPECT_EQ(pair.name, name);
    // Both orders are measured: exact square inverses commute, but rounded ones leave different
    // errors in F G and G F.
    EXPECT_LT(largestDeviationFromIdentity(pair.forward, pair.inverse), 1e-5);
    EXPECT_LT(largestDeviationFromIdentity(pair.inverse, pair.forward), 1e-5);
  }
  // An unknown name must return false without writing to the output, so a caller keeps what it
  // had.
  TransformPair untouched;
  untouched.name = "kept";
  EXPECT_FALSE(namedTransform("dct", untouched));
  EXPECT_EQ(untouched.name, "kept");
}

TEST(Transforms, ChebyshevIsTheOrthonormalDctTwo) {
  const TransformPair pair = named("chebyshev");
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // Row i is the frequency and column j the sample. The factors give rows of length one:
      // sqrt(1/8) for the constant row, 1/2 for the others. For i = 1, j = 0 this is 0.5 cos(pi /
      // 16), about 0.4904.
      const double dct = (i == 0 ? std::sqrt(1.0 / 8) : 0.5) * std::cos(pi * i * (2 * j + 1) / 16);
      EXPECT_NEAR(pair.forward[8 * i + j], dct, 2e-7) << i << "," << j;
      // The indices are swapped because the inverse of an orthonormal matrix is its transpose.
      EXPECT_NEAR(pair.inverse[8 * j + i], dct, 2e-7) << i << "," << j;
    }
  EXPECT_LT(largestDeviationFromOrthogonal(pair.forward), 1e-6);
}

TEST(Transforms, HaarIsTheSampledHaarSystem) {
  const TransformPair pair = named("haar");
  // Row n - 1: Haar function n at the midpoints of the eighths, normalised.
  const double a = 1 / std::sqrt(8.0), b = 0.5, c = 1 / std::sqrt(2.0);
  // Rows have eight, four or two nonzero entries, and a, b and c bring them to length one: 8 a^2 =
  // 4 b^2 = 2 c^2 = 1. Later rows cover shorter stretches, moving from left to right within a
  // scale.
  const double expected[8][8] = {
      {a, a, a, a, a, a, a, a},  {a, a, a, a, -a, -a, -a, -a}, {b, b, -b, -b, 0, 0, 0, 0}, {0, 0, 0, 0, b, b, -b, -b},
      {c, -c, 0, 0, 0, 0, 0, 0}, {0, 0, c, -c, 0, 0, 0, 0},    {0, 0, 0, 0, c, -c, 0, 0},  {0, 0, 0, 0, 0, 0, c, -c},
  };
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(pair.forward[8 * i + j], expected[i][j], 2e-7) << i << "," << j;
}

TEST(Transforms, CosinePacketsAreTheDyadicPacketsOrthonormalised) {
  const TransformPair pair = named("cospacket");
  EXPECT_LT(largestDeviationFromOrthogonal(pair.forward), 1e-6);
  // Row 1 is cos x over the whole of [0, pi) (orthogonal to the constant
  // already): cos((j + 1/2) pi / 8), normalised.
  const double pi = std::acos(-1.0);
  // The eight squared cosines add up to 4, so the row is divided by 2 and its first entry is
  // cos(pi / 16) / 2, about 0.4904.
  double norm = 0;
  for (int j = 0; j < 8; ++j) norm += std::pow(std::cos((j + 0.5) * pi / 8), 2);
  for (int j = 0; j < 8; ++j)
    EXPECT_NEAR(pair.forward[8 + j], std::cos((j + 0.5) * pi / 8) / std::sqrt(norm), 2e-7) << j;
  // Gram-Schmidt in packet order: row i is orthogonal to the sampled
  // packets 0 .. i - 1 and not to packet i.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k <= i; ++k) {
      // Inner product of row i with packet k, sampled at the midpoints of eight equal parts of [0,
      // pi).
      double product = 0;
      for (int j = 0; j < 8; ++j)
        product += pair.forward[8 * i + j] * static_cast<double>(dyadicCosPacketValue(k, (j + 0.5) * pi / 8));
      if (k < i) {
        EXPECT_NEAR(product, 0.0, 1e-6) << i << "," << k;
      } else {
        // This product is, up to sign, the length of what remains of packet i once its parts along
        // the earlier rows are removed. A value near zero would mean the packet adds no new
        // direction and the row is mostly rounding noise. The sign is left open, hence fabs.
        EXPECT_GT(std::fabs(product), 0.1) << i;
      }
    }
}

TEST(Transforms, TheSelfInverseMatricesAreTheEnginesOwn) {
  BlockMatrix rdct, walsh;
  computeRdctMatrix(rdct);
  buildWalshMatrix(walsh);
  // Compared exactly, not within a tolerance: the named pair has to hold the very floats the
  // engine computes, in both directions.
  EXPECT_EQ(named("rdct").forward, rdct);
  EXPECT_EQ(named("rdct").inverse, rdct);
  EXPECT_EQ(named("walsh").forward, walsh);
  IntegerBlockMatrix binomial;
  buildBinomialMatrix8(binomial);
  const TransformPair scaled = named("binomial");
  EXPECT_EQ(scaled.forward, scaled.inverse);
  // The integer matrix times itself is 128 times the identity, so dividing by sqrt(128) makes it
  // its own inverse and one matrix serves both ways.
  for (int k = 0; k < 64; ++k) EXPECT_NEAR(scaled.forward[k], binomial[k] / std::sqrt(128.0), 1e-7) << k;
  const TransformPair identity = named("identity");
  // In a flat index 8 i + j the diagonal entries are the multiples of 9: 0, 9, up to 63.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(identity.forward[k], k % 9 == 0 ? 1.0f : 0.0f) << k;
}

// Writes a matrix as eight lines of text. Nine significant digits are enough to bring a float back
// exactly, so tests may compare parsed values with ==. The last number of a row is followed by a
// newline in place of the separator.
std::string numbers(const BlockMatrix& m, const char* separator = " ") {
  std::string text;
  char number[40];
  for (int k = 0; k < 64; ++k) {
    std::snprintf(number, sizeof number, "%.9g%s", static_cast<double>(m[k]), k % 8 == 7 ? "\n" : separator);
    text += number;
  }
  return text;
}

TEST(Transforms, MatrixFilesAreReadOrRefusedWithTheReason) {
  const TransformPair chebyshev = named("chebyshev");
  BlockMatrix diagonal{};
  for (int i = 0; i < 8; ++i) diagonal[8 * i + i] = static_cast<float>(i + 1);
  BlockMatrix singular = diagonal;
  // With a zero as fourth diagonal entry the determinant is 0, so no inverse exists.
  singular[8 * 3 + 3] = 0;
  BlockMatrix identity{};
  for (int i = 0; i < 8; ++i) identity[8 * i + i] = 1;
  // G = I except G[0][1]: F G - I is that one entry, so it alone meets the
  // 1e-5 tolerance, from either side.
  const auto offByOne = [&](float entry) {
    BlockMatrix g = identity;
    g[1] = entry;
    return numbers(identity) + numbers(g);
  };
  BlockMatrix hilbert;  // 1 / (i + j + 1): invertible, but too ill-conditioned for a float inverse
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) hilbert[8 * i + j] = 1.0f / static_cast<float>(i + j + 1);
  BlockMatrix swap{};  // a permutation: invertible, but its first pivot is zero
  // i ^ 1 pairs 0 with 1, 2 with 3 and so on, which leaves entry (0, 0) zero. Swapping twice
  // restores the order, so the matrix is its own inverse and can be given as both halves of a
  // 128-number file.
  for (int i = 0; i < 8; ++i) swap[8 * i + (i ^ 1)] = 1;
  using E = TransformFileError;
  struct Case {
    const char* name;
    std::string text;
    TransformFileError error;
    const char* message;
  };
  const Case cases[] = {
      {"64 numbers", "# a comment line\n" + numbers(diagonal), E::none, "no error"},
      {"with commas", numbers(chebyshev.forward, ", "), E::none, "no error"},
      {"with semicolons", numbers(chebyshev.forward, "; "), E::none, "no error"},
      {"with tabs", numbers(chebyshev.forward, "\t"), E::none, "no error"},
      {"forward and inverse", numbers(swap) + numbers(swap), E::none, "no error"},
      {"inverse just inside the tolerance", offByOne(9.9e-6f), E::none, "no error"},
      {"inverse just outside the tolerance", offByOne(1.01e-5f), E::notTheInverse,
       "the second matrix is not the inverse of the first (largest |F G - I| is 1.01e-05)"},
      {"inverse off by 1e-4", offByOne(1e-4f), E::notTheInverse,
       "the second matrix is not the inverse of the first (largest |F G - I| is 0.0001)"},
      {"63 numbers", numbers(diagonal).substr(0, numbers(diagonal).rfind(' ')), E::wrongCount,
       "expected 64 or 128 numbers, found 63"},
      {"empty", "", E::wrongCount, "expected 64 or 128 numbers, found 0"},
      {"a word", "x " + numbers(diagonal), E::notANumber, "line 1: 'x' is not a number"},
      {"glued", numbers(diagonal) + "1.5e", E::notANumber, "line 9: '1.5e' is not a number"},
      {"infinite", "inf " + numbers(diagonal).substr(2), E::notAFiniteFloat, "line 1: 'inf' is not a finite float"},
      {"beyond float", "1e39 " + numbers(diagonal).substr(2), E::notAFiniteFloat,
       "line 1: '1e39' is not a finite float"},
      {"singular", numbers(singular), E::cannotInvert,
       "matrix cannot be inverted (singular, or a leading principal minor is zero: give the inverse as 64 more "
       "numbers)"},
      {"zero first pivot", numbers(swap), E::cannotInvert,
       "matrix cannot be inverted (singular, or a leading principal minor is zero: give the inverse as 64 more "
       "numbers)"},
      {"ill-conditioned", numbers(hilbert), E::nearlySingular,
       "matrix is singular or nearly so (largest |F F^-1 - I| is 4.19)"},
      {"wrong inverse", numbers(diagonal) + numbers(diagonal), E::notTheInverse,
       "the second matrix is not the inverse of the first (largest |F G - I| is 63)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformPair pair;
    pair.name = "file";
    const TransformFileFailure failure = parseTransformText(c.text, pair);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(transformFileErrorMessage(failure), c.message);
    if (c.error == E::none) {
      // Holds whether the inverse was read from the text or computed from 64 numbers; refused
      // cases have no usable pair to check.
      EXPECT_LT(largestDeviationFromIdentity(pair.forward, pair.inverse), 1e-5);
    }
  }
  // Every separator reads the same numbers.
  TransformPair withSpaces;
  EXPECT_EQ(parseTransformText(numbers(chebyshev.forward), withSpaces).error, E::none);
  // Two separator characters in a row, as in ";\t", must count as one gap and not as an empty
  // number between them.
  for (const char* separator : {", ", "; ", "\t", ";\t"}) {
    SCOPED_TRACE(separator);
    TransformPair other;
    EXPECT_EQ(parseTransformText(numbers(chebyshev.forward, separator), other).error, E::none);
    EXPECT_EQ(other.forward, withSpaces.forward);
    EXPECT_EQ(other.inverse, withSpaces.inverse);
  }
  TransformPair read;
  EXPECT_EQ(parseTransformText(numbers(diagonal), read).error, E::none);
  // With 64 numbers the inverse is computed: the diagonal 1 to 8 gives 1 / (i + 1), for example
  // 0.25 in row 3.
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(read.inverse[8 * i + i], 1.0f / (i + 1)) << i;

  ScratchDir scratch;
  const std::string text = numbers(chebyshev.forward);
  writeFileBytes(scratch.file("my-dct.txt"), {text.begin(), text.end()});
  TransformPair fromFile;
  EXPECT_EQ(readTransformFile(scratch.file("my-dct.txt"), fromFile).error, E::none);
  // The pair is named after the file, without its folder and extension.
  EXPECT_EQ(fromFile.name, "my-dct");
  for (int k = 0; k < 64; ++k) EXPECT_EQ(fromFile.forward[k], chebyshev.forward[k]) << k;
  // fromFile is passed again while it still holds the earlier result, so the last check can see
  // whether a failed read overwrites it.
  const TransformFileFailure missing = readTransformFile(scratch.file("missing.txt"), fromFile);
  EXPECT_EQ(missing.error, E::cannotRead);
  EXPECT_EQ(missing.osError, ENOENT);
  EXPECT_EQ(transformFileErrorMessage(missing), "cannot read: No such file or directory");
  EXPECT_EQ(fromFile.name, "my-dct");  // untouched
}

}  // namespace
}  // namespace brenvik::testing
