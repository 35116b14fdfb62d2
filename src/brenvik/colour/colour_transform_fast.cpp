// colourTransformPlanes with AVX2 + FMA, bit for bit the plain x87 result.
//
// Eight positions at a time, one per lane: in[k] = fl24(x[k] + pre[k]), then
// for each output row the running sum s = fma(m, in[j], s) over the non-zero
// entries in order, then fl24(s + post[i]). Each of these steps is a single
// float rounding of an exact value z, where x87 rounds z to 64 bits first.
//
// Float path. In one lane every z is a multiple of 2^Λ, with
// Λ = min(λ, λ + lowBit(matrix), lowBit(post)) and λ the lowest set bit over
// the three inputs and the pre-offsets: the pre-sum is a multiple of 2^λ,
// products of 2^(λ + lowBit(matrix)), running sums of what they add, and
// rounding only drops bits at or above the multiple. Every |z| is at most
// V = ((max|x| + max|pre|) * max(row sum of |m|, 1) + max|post|) * 1.002
// (the few float roundings inside are far below the margin). When
// V < 2^(Λ + 64), every z fits a 64-bit significand: x87 forms it exactly and
// its one rounding to float is the float operation's rounding.
//
// Byte inputs (the encoder's planes: integers 0..255). For them λ is at
// least min(0, lowest bit of the pre-offsets) and max|x| at most 255, and the
// test is monotone in both (float rounding is monotone), so one test per
// call with those worst values proves every lane whose three inputs are
// integers in 0..255: such groups skip the per-lane test. With the
// engine's matrices and zero offsets it always passes.
//
// Double path, for a group of eight that fails: every step through
// exactStep (exact_simd.h), which is exact unless a double result lands
// inexactly on a float midpoint; such positions, and inputs outside the
// accepted range, run the plain code. Zero matrix entries are skipped, as in
// the plain path, so no product is formed for them.
#include <brenvik/colour/detail/colour_transform_fast.h>

#include <brenvik/colour/colour_transform.h>
#include <brenvik/colour/detail/colour_steps.h>
#include <brenvik/detail/exact_simd.h>

#include <algorithm>
#include <cmath>

namespace brenvik {

namespace {

using namespace simd;

struct ColourConstants {
  const float* matrix;
  const float* pre;
  const float* post;
  float maxPre;
  float rowScale;  // max(largest row sum of |m|, 1)
  float maxPost;
  int matrixLowBit;     // min(lowest set bit of the non-zero entries, 0)
  int preLowBitField;   // lowBit + lowBitFieldOffset over the non-zero pre-offsets
  int postLowBitField;  // lowBit + lowBitFieldOffset over the non-zero post-offsets
  bool bytesPass;       // every lane of integers within 0..255 passes the float path's test
};

int lowBitFieldOf(const float* v, int n) {
  int field = zeroLowBitField;
  for (int k = 0; k < n; ++k)
    if (v[k] != 0.0f) field = std::min(field, lowBit(v[k]) + lowBitFieldOffset);
  return field;
}

// The lanes (as a bit mask) whose position passes the float path's bound
// test when its inputs would give the lowest-bit field `field` (the smallest
// lowBitField over x0, x1, x2, or zeroLowBitField) and max|x| `maxInput`.
BRENVIK_FAST inline int floatPathLanesFor(__m256i field, __m256 maxInput, const ColourConstants& c) {
  const __m256i preField = _mm256_set1_epi32(c.preLowBitField);
  const __m256i postField = _mm256_set1_epi32(c.postLowBitField);
  const __m256i matrixLowBit = _mm256_set1_epi32(c.matrixLowBit - boundFieldOffset);
  // Λ + lowBitFieldOffset - boundFieldOffset, with Λ + lowBitFieldOffset =
  // min(λ + lowBitFieldOffset + min(lowBit(matrix), 0), lowBit(post) + lowBitFieldOffset).
  field = _mm256_min_epi32(_mm256_add_epi32(_mm256_min_epi32(field, preField), matrixLowBit),
                           _mm256_sub_epi32(postField, _mm256_set1_epi32(boundFieldOffset)));
  const __m256 maxIn = _mm256_add_ps(maxInput, _mm256_set1_ps(c.maxPre));
  const __m256 bound = _mm256_mul_ps(_mm256_fmadd_ps(maxIn, _mm256_set1_ps(c.rowScale), _mm256_set1_ps(c.maxPost)),
                                     _mm256_set1_ps(1.002f));
  // Pass: exponent(V) < Λ + 64, that is exponentField(V) < Λ + lowBitFieldOffset - boundFieldOffset.
  return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(field, exponentField(bound))));
}

// The worst byte lane: an odd input (lowest bit 0) and the largest, 255.
BRENVIK_FAST bool bytesPassBoundTest(const ColourConstants& c) {
  return floatPathLanesFor(_mm256_set1_epi32(lowBitFieldOffset), _mm256_set1_ps(255.0f), c) == 0xFF;
}

// All ones in the lanes where x is an integer within 0..255 (-0 counts as
// 0; not a number does not count).
BRENVIK_FAST inline __m256 byteValued(__m256 x) {
  const __m256 whole = _mm256_cmp_ps(_mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), x, _CMP_EQ_OQ);
  const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ),
                                       _mm256_cmp_ps(x, _mm256_set1_ps(255.0f), _CMP_LE_OQ));
  return _mm256_and_ps(whole, inRange);
}

// The lanes (as a bit mask) where x0, x1 and x2 are all byte-valued.
BRENVIK_FAST inline int byteLanes(__m256 x0, __m256 x1, __m256 x2) {
  return _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(byteValued(x0), byteValued(x1)), byteValued(x2)));
}

bool prepareConstants(const float* matrix, const float* pre, const float* post, ColourConstants& c) {
  for (int k = 0; k < 9; ++k)
    if (!constantInRange(matrix[k])) return false;
  for (int k = 0; k < 3; ++k)
    if (!constantInRange(pre[k]) || !constantInRange(post[k])) return false;
  c.matrix = matrix;
  c.pre = pre;
  c.post = post;
  c.maxPre = std::max({std::fabs(pre[0]), std::fabs(pre[1]), std::fabs(pre[2])});
  c.maxPost = std::max({std::fabs(post[0]), std::fabs(post[1]), std::fabs(post[2])});
  float rowScale = 1.0f;
  for (int i = 0; i < 3; ++i)
    rowScale =
        std::max(rowScale, std::fabs(matrix[3 * i]) + std::fabs(matrix[3 * i + 1]) + std::fabs(matrix[3 * i + 2]));
  c.rowScale = rowScale * 1.0001f;
  const int matrixField = lowBitFieldOf(matrix, 9);
  c.matrixLowBit = matrixField == zeroLowBitField ? 0 : std::min(matrixField - lowBitFieldOffset, 0);
  c.preLowBitField = lowBitFieldOf(pre, 3);
  c.postLowBitField = lowBitFieldOf(post, 3);
  c.bytesPass = bytesPassBoundTest(c);
  return true;
}

// Four positions through exactStep. Returns false (nothing stored) when a
// step is unsure or an input lies outside the accepted range.
BRENVIK_FAST bool doubleGroup(float* p0, float* p1, float* p2, const ColourConstants& c) {
  float* const planes[3] = {p0, p1, p2};
  __m256d in[3];
  __m256i unsure = _mm256_setzero_si256();
  for (int k = 0; k < 3; ++k) {
    const __m128 x = _mm_loadu_ps(planes[k]);
    for (int l = 0; l < 4; ++l)
      if (!inputInRange(planes[k][l])) return false;
    in[k] = exactStep(_mm256_cvtps_pd(x), _mm256_set1_pd(c.pre[k]), unsure);
  }
  __m256d out[3];
  for (int i = 0; i < 3; ++i) {
    __m256d s = _mm256_setzero_pd();
    for (int j = 0; j < 3; ++j) {
      const float m = c.matrix[3 * i + j];
      if (m == 0.0f) continue;
      s = exactStep(_mm256_mul_pd(_mm256_set1_pd(m), in[j]), s, unsure);
    }
    out[i] = exactStep(s, _mm256_set1_pd(c.post[i]), unsure);
  }
  if (!_mm256_testz_si256(unsure, unsure)) return false;
  for (int k = 0; k < 3; ++k) _mm_storeu_ps(planes[k], _mm256_cvtpd_ps(out[k]));
  return true;
}

// The lanes (as a bit mask) whose position passes the float path's bound
// test for the inputs x0, x1, x2.
BRENVIK_FAST inline int floatPathLanes(__m256 x0, __m256 x1, __m256 x2, const ColourConstants& c) {
  __m256i bad = _mm256_setzero_si256();
  const __m256i field =
      _mm256_min_epi32(_mm256_min_epi32(lowBitField(x0, bad), lowBitField(x1, bad)), lowBitField(x2, bad));
  const __m256 maxInput = _mm256_max_ps(_mm256_max_ps(absolute(x0), absolute(x1)), absolute(x2));
  return floatPathLanesFor(field, maxInput, c) & ~_mm256_movemask_ps(_mm256_castsi256_ps(bad));
}

BRENVIK_FAST void transformRow(float* r0, float* r1, float* r2, int pw, const ColourConstants& c) {
  const __m256 pre0 = _mm256_set1_ps(c.pre[0]);
  const __m256 pre1 = _mm256_set1_ps(c.pre[1]);
  const __m256 pre2 = _mm256_set1_ps(c.pre[2]);
  // Byte-valued groups pass the float path's test whenever bytesPass holds,
  // so the byte shortcut only saves that test: it is tried while the row's
  // groups are bytes (a picture's pixels) and given up at the first that is
  // not (decoded samples, which are bytes next to never).
  bool tryBytes = c.bytesPass;
  for (int col = 0; col < pw; col += 8) {
    const __m256 x0 = _mm256_loadu_ps(r0 + col);
    const __m256 x1 = _mm256_loadu_ps(r1 + col);
    const __m256 x2 = _mm256_loadu_ps(r2 + col);
    const bool bytes = tryBytes && byteLanes(x0, x1, x2) == 0xFF;
    tryBytes = bytes;
    if (!bytes && floatPathLanes(x0, x1, x2, c) != 0xFF) {
      for (int g = col; g < col + 8; g += 4)
        if (!doubleGroup(r0 + g, r1 + g, r2 + g, c))
          for (int l = g; l < g + 4; ++l) transformPosition(r0[l], r1[l], r2[l], c.matrix, c.pre, c.post);
      continue;
    }
    const __m256 in[3] = {_mm256_add_ps(x0, pre0), _mm256_add_ps(x1, pre1), _mm256_add_ps(x2, pre2)};
    __m256 out[3];
    for (int i = 0; i < 3; ++i) {
      __m256 s = _mm256_setzero_ps();
      for (int j = 0; j < 3; ++j) {
        const float m = c.matrix[3 * i + j];
        if (m == 0.0f) continue;
        s = _mm256_fmadd_ps(_mm256_set1_ps(m), in[j], s);
      }
      out[i] = _mm256_add_ps(s, _mm256_set1_ps(c.post[i]));
    }
    _mm256_storeu_ps(r0 + col, out[0]);
    _mm256_storeu_ps(r1 + col, out[1]);
    _mm256_storeu_ps(r2 + col, out[2]);
  }
}

}  // namespace

BRENVIK_FAST bool colourPositionPassesBoundTest(const float* matrix, const float* preOffset, const float* postOffset,
                                                const float* x) {
  ColourConstants c;
  if (!prepareConstants(matrix, preOffset, postOffset, c)) return false;
  return (floatPathLanes(_mm256_set1_ps(x[0]), _mm256_set1_ps(x[1]), _mm256_set1_ps(x[2]), c) & 1) != 0;
}

bool colourTransformPlanesFast(std::array<Plane, 3>& planes, int width, int height, const float* matrix,
                               const float* preOffset, const float* postOffset) {
  ColourConstants c;
  if (!prepareConstants(matrix, preOffset, postOffset, c)) return false;
  const int pw = paddedSize(width);
  const int ph = paddedSize(height);
  // pw is a multiple of 8: every row is whole groups of eight.
  for (int r = 0; r < ph; ++r) transformRow(planes[0][r].data(), planes[1][r].data(), planes[2][r].data(), pw, c);
  return true;
}

}  // namespace brenvik
