/*
 * Evaluates families of basis functions at one point and samples one of them into an 8x8 matrix.
 * The work is layered: Walsh values are products of Rademacher signs, the matrix builder samples
 * Walsh values, and the dyadic and triangular packet functions only turn a single index into an
 * interval and a frequency before calling the plain packets, which share one interval test. No
 * state is kept between calls, so the functions may be called in any order. Rounding steps are
 * part of each result, so the casts matter.
 */
#include <brenvik/design/basis_functions.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace brenvik {

namespace {

constexpr double pi = 3.141592653589793;

// 1/8.0001 to twenty significant digits: just under 1/8.
constexpr Extended walshSampleStep = 0.12499843751953100586L;

// Truncation toward zero to an int; a value that is not a number or out of
// range becomes INT_MIN, as the x86 conversion gives, instead of undefined
// behaviour.
int truncateToInt(double x) {
  // The limits are one beyond the int range because the fraction is dropped: 2147483647.5 still
  // converts to INT_MAX. The test is negated so that a NaN, which fails both comparisons, is
  // caught as well.
  if (!(x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(x);
}

// 32-bit two's-complement arithmetic without overflow.
int wrap(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// The packet tests shared by the three families: lo > x gives 0, then
// !(x < hi) gives 0 (which includes a NaN x), else the function's value.
template <typename F>
Extended packetValue(Extended lo, Extended hi, int n, float x, F function) {
  if (lo > x) return 0;
  if (!(x < hi)) return 0;
  return function(static_cast<double>(static_cast<Extended>(n) * x));
}

struct TriangularPacket {
  int m;
  int n;
};

// Splits a triangular index into interval m and frequency n. Index 5 gives radicand 41, root
// 6.403, c = ceil(2.70) = 3, base 3 and m = 1. From index 2^28 on the radicand wraps negative, the
// root is NaN and c becomes INT_MIN.
TriangularPacket triangularPacket(int index) {
  const int radicand = wrap(std::int64_t{8} * index + 1);
  const double root = std::sqrt(static_cast<double>(radicand));
  const int c = truncateToInt(std::ceil(static_cast<double>((static_cast<Extended>(root) - 1) * 0.5L)));
  const std::int64_t base = static_cast<std::int64_t>(c) * (static_cast<std::int64_t>(c) - 1) / 2;
  const int m = c > 0 ? wrap(index - base - 1) : wrap(index - base);
  return {m, c};
}

}  // namespace

int integerSign(int a) { return a > 0 ? 1 : -1; }

int floatSign(float x) {
  if (x > 0) return 1;
  if (x == 0) return 0;
  return -1;
}

int rademacherValue(int k, float x) {
  const double p = std::pow(2.0, static_cast<double>(k) + 1);
  // On a jump the rounding of pi decides the sign: for k = 0 and x = 0.5 the angle is the double
  // pi, whose sine is slightly positive, so the result is 1 and not 0.
  const double angle = static_cast<double>(static_cast<Extended>(p) * pi * x);
  return floatSign(static_cast<float>(std::sin(angle)));
}

int walshValue(int n, float x) {
  int result = 1;
  // Reads the bits of n from the lowest up, so n = 5 gives r_0 * r_2.
  for (int i = 0; n > 0; n /= 2, ++i)
    if (n % 2 == 1) result *= rademacherValue(i, x);
  return result;
}

void buildWalshMatrix(BlockMatrix& matrix) {
  const double root8 = std::sqrt(8.0);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // Rows 0 to 7 use r_0 to r_2, which jump only at multiples of 1/8; the step just under 1/8
      // keeps the samples off those points.
      const float x = static_cast<float>((j + 1) * walshSampleStep);
      const int w = walshValue(i, x);
      matrix[8 * i + j] = static_cast<float>(static_cast<Extended>(static_cast<double>(w)) / root8);
    }
}

// Subtracting 1 keeps a power of two in the lower level: 4 has level 1 and position 2, while 5 has
// level 2 and position 1.
double haarLevel(double x) { return std::floor(std::log2(x - 1)); }

Extended haarPosition(double x) {
  return static_cast<Extended>(x) - std::pow(2.0L, static_cast<Extended>(haarLevel(x)));
}

// For n = 6 the level is 2 and m is 2, so h = 2 and the bounds are a = 0.25, b = 0.375 and c =
// 0.5.
Extended haarValue(int n, double x) {
  if (n == 1) return (x >= 0 && x <= 1) ? 1 : 0;
  const Extended k = haarLevel(n);
  const Extended m = haarPosition(n);
  const Extended scale = std::pow(2.0L, k);
  const Extended h = std::sqrt(scale);
  const Extended a = (m - 1) / scale;
  const Extended b = (2 * m - 1) / (2 * scale);
  const Extended c = m / scale;
  // A NaN x fails both comparisons and would otherwise fall through to -h.
  if (x < a || x > c || std::isnan(x)) return 0;
  if (x < b) return h;
  return -h;
}

Extended boundaryWeight(int size, int index) {
  // For size 1, index 0 is both first and last; p is 0 there, so the weight stays 1.
  const int p = wrap(std::int64_t{size} - 1) % 2;
  return 2 - kroneckerDelta(index, 0) - kroneckerDelta(index, wrap(std::int64_t{size} - 1)) * p;
}

Extended cosPacketValue(int m, int n, float x) {
  // Returns before the bounds divide by n. A negative n puts hi below lo, which leaves no x inside
  // and gives 0.
  if (n == 0) return 1;
  const Extended lo = static_cast<Extended>(m) * pi / n;
  const Extended hi = (static_cast<Extended>(m) + 1) * pi / n;
  return packetValue(lo, hi, n, x, [](double a) { return static_cast<Extended>(std::cos(a)); });
}

Extended fullCosPacketValue(int m, int n, float x) {
  if (n == 0) return 1;
  const Extended lo = 2 * static_cast<Extended>(m) * pi / n;
  const Extended hi = (2 * static_cast<Extended>(m) + 2) * pi / n;
  return packetValue(lo, hi, n, x, [](double a) { return static_cast<Extended>(std::cos(a)); });
}

Extended fullSinPacketValue(int m, int n, float x) {
  // The constant is 1 here too, although the sine of 0 would be 0.
  if (n == 0) return 1;
  const Extended lo = 2 * static_cast<Extended>(m) * pi / n;
  const Extended hi = (2 * static_cast<Extended>(m) + 2) * pi / n;
  return packetValue(lo, hi, n, x, [](double a) { return static_cast<Extended>(std::sin(a)); });
}

Extended dyadicCosPacketValue(int index, float x) {
  if (index <= 0) return cosPacketValue(0, 0, x);
  // Finds the highest set bit: index 6 gives k = 2, level 4 and interval 2. For the largest int k
  // stops at 30, so neither shift leaves the int range.
  int k = 0;
  while ((index >> (k + 1)) != 0) ++k;
  const int level = 1 << k;
  return cosPacketValue(index - level, level, x);
}

Extended triangularCosPacketValue(int index, float x) {
  const TriangularPacket packet = triangularPacket(index);
  return cosPacketValue(packet.m, packet.n, x);
}

Extended triangularFullCosPacketValue(int index, float x) {
  const TriangularPacket packet = triangularPacket(index);
  return fullCosPacketValue(packet.m, packet.n, x);
}

Extended triangularFullSinPacketValue(int index, float x) {
  const TriangularPacket packet = triangularPacket(index);
  return fullSinPacketValue(packet.m, packet.n, x);
}

Extended chebyshevValue(int n, float x) { return std::cos(n * std::acos(static_cast<Extended>(x))); }

Extended dctWeight(int index) { return index == 0 ? 1 / std::sqrt(2.0L) : 1; }

Extended rdctWeightPower(float exponent, int index) {
  // The power function would return NaN for a NaN exponent, so that case must be taken first.
  if (exponent == 0 || std::isnan(exponent)) return 1;
  const Extended w =
      (static_cast<Extended>(static_cast<double>(2 - kroneckerDelta(index, 0))) - kroneckerDelta(index, 7)) /
      std::sqrt(14.0L);
  return std::pow(w, static_cast<Extended>(exponent));
}

float integerPower(float x, int count) {
  float r = 1;
  // Rounding after each product makes the order matter; repeated squaring could give different
  // last bits.
  for (int i = 0; i < count; ++i) r = static_cast<float>(static_cast<Extended>(x) * r);
  return r;
}

float cappedPower(float base, float exponent) {
  if (exponent == 0 || std::isnan(exponent)) return 1;
  // The float nearest 1.2 lies just above the double 1.2 and so passes this test. Smaller
  // exponents are not limited to 256: base 2 with exponent 10 gives 1024.
  if (static_cast<double>(base) > 1.2 && exponent > 50) return 256;
  float result = 256;
  // Hold traps and clear flags for the power, then put the caller's
  // environment back as it was: whatever the power raised stays in here.
  std::fenv_t callerEnvironment;
  std::feholdexcept(&callerEnvironment);
  const Extended power = std::pow(static_cast<Extended>(base), static_cast<Extended>(exponent));
  // volatile keeps the rounding to float before the environment is restored.
  volatile float rounded = static_cast<float>(power);
  const float value = rounded;
  std::fesetenv(&callerEnvironment);
  // Both tests are needed: 1.1 to the power 1000 is about 2.5e41, which can be finite in extended
  // precision yet infinite as a float.
  if (std::isfinite(power) && std::isfinite(value)) result = value;
  return result;
}

}  // namespace brenvik
