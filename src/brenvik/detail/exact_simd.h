// Building blocks of the engine's AVX2 + FMA kernels (see kernel_path.h).
//
// Every fast kernel must give the bits of the plain x87 code. The arguments
// that make a vector step exact are written beside the kernels that rely on
// them; this header holds the pieces they share:
//
// - lowBitField: the exponent of the lowest set bit of each lane. A float x
//   is an integer multiple of 2^lsb(x). A sum of products of such numbers is
//   a multiple of 2^(sum of the lowest bits), and when its magnitude is below
//   2^(that + 64) it fits the 64-bit significand of the x87 format: x87 then
//   forms it without any rounding, and its one rounding to float is the one
//   rounding that a float FMA performs. So the bound test below proves a
//   whole run of float FMAs identical to the x87 steps.
// - the float midpoint test on doubles, for the four-double fallbacks.
//
// Inputs accepted by the vector tests are 0 or of magnitude within
// [2^-60, 2^61); constants (matrix entries, offsets) 0 or within
// [2^-20, 2^21). This keeps every partial sum either 0 or within
// [2^-126, 2^85): normal floats, no overflow, no underflow, so no
// flush-to-zero question and no sign-of-zero question arises (a zero sum is
// always +0 because every running sum starts at +0 and none can underflow).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define BRENVIK_FAST __attribute__((target("avx2,fma")))

namespace brenvik::simd {

// Biased exponents of the accepted input range [2^-60, 2^61).
constexpr int inputExponentLow = 127 - 60;
constexpr int inputExponentHigh = 127 + 60;
// Biased exponents of the accepted constant range [2^-20, 2^21).
constexpr int constantExponentLow = 127 - 20;
constexpr int constantExponentHigh = 127 + 20;
// lowBitField(x) = lowBit(x) + lowBitFieldOffset: the biased exponent e of x
// plus the exponent field 127 + k of the isolated lowest significand bit k,
// and lowBit(x) = e - 150 + k (see lowBit), so the offset is 127 + 150.
constexpr int lowBitFieldOffset = 127 + 150;
// The bound test of a run of multiply-adds: all its sums fit the 64-bit
// significand of the x87 format when every |z| <= B with B < 2^(L + 64), L
// the sum of the lowest set bits involved. With L = field - lowBitFieldOffset
// + (lowest bit of the constants), and B < 2^T exactly when exponentField(B)
// < T + 127, the test is exponentField(B) < field + lowest - boundFieldOffset.
constexpr int extendedSignificandBits = 64;
constexpr int boundFieldOffset = lowBitFieldOffset - 127 - extendedSignificandBits;
static_assert(boundFieldOffset == 86);
// lowBitField of a zero lane: larger than any real field, small enough that
// adding exponents to it cannot overflow.
constexpr int zeroLowBitField = 1 << 20;

inline std::uint32_t floatBitsOf(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

// For a float constant: true when it is 0 or within the constant range.
inline bool constantInRange(float x) {
  const std::uint32_t u = floatBitsOf(x) & 0x7FFFFFFFu;
  const int e = static_cast<int>(u >> 23);
  return u == 0 || (e >= constantExponentLow && e <= constantExponentHigh);
}

// For an input sample: true when it is 0 or within the input range.
inline bool inputInRange(float x) {
  const std::uint32_t u = floatBitsOf(x) & 0x7FFFFFFFu;
  const int e = static_cast<int>(u >> 23);
  return u == 0 || (e >= inputExponentLow && e <= inputExponentHigh);
}

// The exponent of the lowest set bit of a non-zero finite normal float:
// x is an odd multiple of 2^lowBit(x).
inline int lowBit(float x) {
  const std::uint32_t u = floatBitsOf(x) & 0x7FFFFFFFu;
  const int e = static_cast<int>(u >> 23);
  const std::uint32_t significand = (u & 0x7FFFFFu) | 0x800000u;
  return e - 150 + __builtin_ctz(significand);
}

// Per lane: for x == 0 the value zeroLowBitField; otherwise
// lowBit(x) + lowBitFieldOffset, computed from the biased exponent e and the position k
// of the lowest set bit of the significand (implicit bit included) as
// e + (127 + k), the 127 + k being the exponent field of the exact int to
// float conversion of that isolated bit. Lanes that are neither 0 nor
// within the input range are or-ed into `bad`.
BRENVIK_FAST inline __m256i lowBitField(__m256 x, __m256i& bad) {
  const __m256i u = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i e = _mm256_srli_epi32(u, 23);
  const __m256i nonZero = _mm256_cmpgt_epi32(u, _mm256_setzero_si256());
  const __m256i inRange = _mm256_and_si256(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(inputExponentLow - 1)),
                                           _mm256_cmpgt_epi32(_mm256_set1_epi32(inputExponentHigh + 1), e));
  bad = _mm256_or_si256(bad, _mm256_andnot_si256(inRange, nonZero));
  const __m256i significand =
      _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x800000));
  const __m256i lowest = _mm256_and_si256(significand, _mm256_sub_epi32(_mm256_setzero_si256(), significand));
  const __m256i k = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(lowest)), 23);
  return _mm256_blendv_epi8(_mm256_set1_epi32(zeroLowBitField), _mm256_add_epi32(e, k), nonZero);
}

// Biased exponent field of a non-negative float (0 for +0).
BRENVIK_FAST inline __m256i exponentField(__m256 nonNegative) {
  return _mm256_srli_epi32(_mm256_castps_si256(nonNegative), 23);
}

BRENVIK_FAST inline __m256 absolute(__m256 x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }

// Per double lane: true when the value, taken as lying in the normal float
// range, stands exactly halfway between two adjacent floats: its 29 fraction
// bits below float precision are 1 followed by 28 zeros.
BRENVIK_FAST inline __m256i floatMidpoint(__m256d r) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(0x1FFFFFFF));
  return _mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x10000000));
}

// Per double lane: true when a + b, rounded to double as r, was not exact
// (TwoSum error term non-zero).
BRENVIK_FAST inline __m256i sumInexact(__m256d a, __m256d b, __m256d r) {
  const __m256d bb = _mm256_sub_pd(r, a);
  const __m256d err = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(r, bb)), _mm256_sub_pd(b, bb));
  return _mm256_castpd_si256(_mm256_cmp_pd(err, _mm256_setzero_pd(), _CMP_NEQ_UQ));
}

// One step s' = fl24(a + b) on four doubles holding floats (a the exact
// product or the offset, b the running sum): r = fl53(a + b) is a single
// rounding of the exact sum. Float midpoints are representable in both
// double and extended; if the extended rounding of the exact sum is a
// midpoint, the double rounding is that same midpoint (the exact sum lies
// within half an extended ulp of it, less than half a double ulp). So when r
// is not a midpoint, (float)r is the x87 result; when r is a midpoint and
// exact, both round the same value ties-to-even. Only an inexact midpoint
// can differ: it is reported in `unsure` and the caller redoes the step the
// plain way.
BRENVIK_FAST inline __m256d exactStep(__m256d a, __m256d b, __m256i& unsure) {
  const __m256d r = _mm256_add_pd(a, b);
  const __m256i mid = floatMidpoint(r);
  if (!_mm256_testz_si256(mid, mid)) unsure = _mm256_or_si256(unsure, _mm256_and_si256(mid, sumInexact(a, b, r)));
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(r));
}

// Transposes eight rows of eight floats in place: afterwards r[i][j] holds
// what r[j][i] held.
BRENVIK_FAST inline void transpose8x8(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace brenvik::simd
