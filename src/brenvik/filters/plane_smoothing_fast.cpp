// smoothPlanes and smoothBlockEdges with AVX2, bit for bit the plain x87
// result. Eight windows at a time, one per lane, each giving the new value
// of its centre sample by the five-point candidate and the limit rule.
//
// The candidate ((((-3a + 12b) + 17c) + 12d) - 3e) * K, K the extended value
// nearest 1/35, rounded once to float:
// - The sum is formed in double. Each product of a small integer weight (at
//   most 5 bits) and a float is exact there. When the non-zero samples of the
//   window have exponents within [-60, 59] spanning at most 23 binades, every
//   partial sum has its lowest bit at or above 2^(emin - 23) and its value
//   below 47 * 2^(emax + 1) < 2^(emax + 7): at most 53 bits, so every step is
//   exact in double and in extended alike, and both hold the same exact sum
//   X (signed zeros included, since exact IEEE sums agree on them).
// - y = fl53(X * Kd) with Kd the double nearest 1/35. With 35K - 1 = +2^-65.3
//   and 35Kd - 1 = -2^-54.8, y differs from x87's fl64(X * K) by less than
//   1.6 units in the last place of y. So when y lies more than 8 such units
//   from every float midpoint (its 29 bits below float precision differ
//   from 2^28 by more than 8), both round to the same float. The exponent
//   range above keeps a non-zero y in the normal float range.
// - The limit rule compares |c - s| with 20 in extended precision. The float
//   difference fl24(c - s) is a monotone rounding like the extended one and
//   20 is a float: unless |fl24(c - s)| is exactly 20, both are on the same
//   side of 20. Exactly 20 is decided the plain way.
// Lanes that fail any of these tests are computed the plain way, one by one
// (smoothedSample of plane_smoothing_steps.h).
//
// Order. smoothPlanes: every row from a copy of it with zero margins, then
// the columns row by row, reading the two rows above from a ring of copies
// made before they were overwritten, so every candidate sees the samples the
// column pass started from. smoothBlockEdges: per line, pass A (the first
// sample of every block) before pass B (the last), where pass B's window
// holds pass A's new value beside it; walking block by block, pass A at 8k
// runs before pass B at 8k - 1, which is the only one that could change a
// sample in pass A's window, and pass B sees the new 8k. Samples beyond the
// width or height count as 0 and are never changed.
#include <brenvik/filters/detail/plane_smoothing_fast.h>

#include <brenvik/detail/exact_simd.h>
#include <brenvik/extended.h>
#include <brenvik/filters/detail/plane_smoothing_steps.h>
#include <brenvik/filters/plane_smoothing.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brenvik {

namespace {

using namespace simd;

// The exactness window of the double sums: non-zero samples with biased
// exponents within [windowExponentLow, windowExponentHigh] (magnitudes within
// [2^-60, 2^60)) and at most windowExponentSpan binades apart.
constexpr int windowExponentLow = 127 - 60;
constexpr int windowExponentHigh = 127 + 59;
constexpr int windowExponentSpan = 23;
// The "lowest exponent" of samples that are all zero: above every real one.
constexpr int noNonZeroExponent = 1 << 20;

__attribute__((always_inline)) BRENVIK_FAST inline __m256d candidateHalf(__m128 a, __m128 b, __m128 c, __m128 d,
                                                                         __m128 e) {
  // Every product, and every partial sum of any grouping of the products, is
  // exact (checked by the caller): fused multiply-adds in this grouping form
  // the same exact sum as the plain order of separate steps.
  const __m256d left = _mm256_fmadd_pd(_mm256_set1_pd(12.0), _mm256_cvtps_pd(b),
                                       _mm256_mul_pd(_mm256_set1_pd(-3.0), _mm256_cvtps_pd(a)));
  const __m256d middle = _mm256_fmadd_pd(_mm256_set1_pd(12.0), _mm256_cvtps_pd(d),
                                         _mm256_mul_pd(_mm256_set1_pd(17.0), _mm256_cvtps_pd(c)));
  const __m256d sum = _mm256_add_pd(_mm256_fmadd_pd(_mm256_set1_pd(-3.0), _mm256_cvtps_pd(e), left), middle);
  return _mm256_mul_pd(sum, _mm256_set1_pd(1.0 / 35.0));
}

// Lanes of y within 8 units of the last place of a float midpoint.
__attribute__((always_inline)) BRENVIK_FAST inline int nearMidpoint(__m256d y) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x1FFFFFFF));
  const __m256i offset = _mm256_sub_epi64(low, _mm256_set1_epi64x(0x10000000 - 8));
  // offset in [0, 16] means |low - 2^28| <= 8.
  const __m256i near = _mm256_cmpgt_epi64(_mm256_set1_epi64x(17), offset);
  const __m256i above = _mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-1));
  return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(near, above)));
}

// The lanes whose window a .. e lies within the exactness window: every
// product then has its lowest bit at or above 2^(emin - 23) and every
// partial sum stays below 2^(emax + 6), 53 bits at most: exact in double.
__attribute__((always_inline)) BRENVIK_FAST inline __m256i exactWindows(__m256 a, __m256 b, __m256 c, __m256 d,
                                                                        __m256 e) {
  __m256i low = _mm256_set1_epi32(noNonZeroExponent);
  __m256i high = _mm256_setzero_si256();
  for (const __m256 x : {a, b, c, d, e}) {
    const __m256i u = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i exponent = _mm256_srli_epi32(u, 23);
    const __m256i nonZero = _mm256_cmpgt_epi32(u, _mm256_setzero_si256());
    low = _mm256_min_epi32(low, _mm256_blendv_epi8(_mm256_set1_epi32(noNonZeroExponent), exponent, nonZero));
    high = _mm256_max_epi32(high, exponent);
  }
  return _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(low, _mm256_set1_epi32(windowExponentLow - 1)),
                                           _mm256_cmpgt_epi32(_mm256_set1_epi32(windowExponentHigh + 1), high)),
                          _mm256_cmpgt_epi32(_mm256_add_epi32(low, _mm256_set1_epi32(windowExponentSpan + 1)), high));
}

// The new centre samples of eight windows (a .. e are the samples at offsets
// -2 .. +2). Lanes in the returned mask `plainLanes` need the plain way.
// knownExact: the caller has checked the exponent span of every window.
__attribute__((always_inline)) BRENVIK_FAST inline __m256 smoothEight(__m256 a, __m256 b, __m256 c, __m256 d, __m256 e,
                                                                      bool knownExact, int& plainLanes) {
  const __m256i refused =
      knownExact ? _mm256_setzero_si256() : _mm256_xor_si256(exactWindows(a, b, c, d, e), _mm256_set1_epi32(-1));

  const __m256d yLow = candidateHalf(_mm256_castps256_ps128(a), _mm256_castps256_ps128(b), _mm256_castps256_ps128(c),
                                     _mm256_castps256_ps128(d), _mm256_castps256_ps128(e));
  const __m256d yHigh =
      candidateHalf(_mm256_extractf128_ps(a, 1), _mm256_extractf128_ps(b, 1), _mm256_extractf128_ps(c, 1),
                    _mm256_extractf128_ps(d, 1), _mm256_extractf128_ps(e, 1));
  const int near = nearMidpoint(yLow) | nearMidpoint(yHigh) << 4;
  const __m256 candidate = _mm256_set_m128(_mm256_cvtpd_ps(yHigh), _mm256_cvtpd_ps(yLow));
  const __m256 difference = absolute(_mm256_sub_ps(candidate, c));
  const __m256 take = _mm256_cmp_ps(difference, _mm256_set1_ps(20.0f), _CMP_LT_OQ);
  const __m256 exactlyTwenty = _mm256_cmp_ps(difference, _mm256_set1_ps(20.0f), _CMP_EQ_OQ);
  plainLanes = _mm256_movemask_ps(_mm256_castsi256_ps(refused)) | near | _mm256_movemask_ps(exactlyTwenty);
  return _mm256_blendv_ps(c, candidate, take);
}

// smoothEight, with the lanes in `lanes` that need it done the plain way.
// knownExact: the caller has checked the exponent span of every window.
__attribute__((always_inline)) BRENVIK_FAST inline __m256 smoothEightExact(__m256 a, __m256 b, __m256 c, __m256 d,
                                                                           __m256 e, int lanes,
                                                                           bool knownExact = false) {
  int plainLanes;
  __m256 result = smoothEight(a, b, c, d, e, knownExact, plainLanes);
  plainLanes &= lanes;
  if (plainLanes) {
    alignas(32) float va[8], vb[8], vc[8], vd[8], ve[8], out[8];
    _mm256_store_ps(va, a);
    _mm256_store_ps(vb, b);
    _mm256_store_ps(vc, c);
    _mm256_store_ps(vd, d);
    _mm256_store_ps(ve, e);
    _mm256_store_ps(out, result);
    for (int l = 0; l < 8; ++l)
      if (plainLanes >> l & 1) out[l] = smoothedSample(va[l], vb[l], vc[l], vd[l], ve[l]);
    result = _mm256_load_ps(out);
  }
  return result;
}

// The exponent span of some samples: the lowest biased exponent of the
// non-zero ones (noNonZeroExponent when there are none) and the highest.
struct Span {
  int low = noNonZeroExponent;
  int high = 0;
  void add(const Span& o) {
    low = o.low < low ? o.low : low;
    high = o.high > high ? o.high : high;
  }
  // Every window drawn from these samples passes smoothEight's test.
  bool exact() const {
    return low >= windowExponentLow && high <= windowExponentHigh && high - low <= windowExponentSpan;
  }
};

BRENVIK_FAST Span spanOf(const float* p, int n) {
  // The magnitudes' bit patterns order as the magnitudes do, and their
  // exponents as the patterns: the smallest non-zero pattern (a zero, less
  // one, wraps to the largest unsigned value) and the largest pattern give
  // the span, shifted once at the end.
  __m256i lowLessOne = _mm256_set1_epi32(-1);
  __m256i high = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i u =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), _mm256_set1_epi32(0x7FFFFFFF));
    lowLessOne = _mm256_min_epu32(lowLessOne, _mm256_sub_epi32(u, _mm256_set1_epi32(1)));
    high = _mm256_max_epu32(high, u);
  }
  alignas(32) std::uint32_t lows[8], highs[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lows), lowLessOne);
  _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
  Span span;
  for (int l = 0; l < 8; ++l)
    span.add({lows[l] == 0xFFFFFFFFu ? noNonZeroExponent : static_cast<int>((lows[l] + 1) >> 23),
              static_cast<int>(highs[l] >> 23)});
  for (; i < n; ++i) {
    const std::uint32_t u = floatBitsOf(p[i]) & 0x7FFFFFFFu;
    const int exponent = static_cast<int>(u >> 23);
    span.add({u != 0 ? exponent : noNonZeroExponent, exponent});
  }
  return span;
}

BRENVIK_FAST inline __m256 laneMaskBelow(int n) {
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), index));
}

bool planesCoverPaddedArea(const std::array<Plane, 3>& planes, int first, int end, int width, int height) {
  const std::size_t pw = static_cast<std::size_t>(paddedSize(width));
  const std::size_t ph = static_cast<std::size_t>(paddedSize(height));
  for (int p = first; p < end; ++p) {
    if (planes[p].size() < ph) return false;
    for (std::size_t r = 0; r < ph; ++r)
      if (planes[p][r].size() < pw) return false;
  }
  return true;
}

// Writes lane l of v to rows[l][column] for the lanes below `rows`.
BRENVIK_FAST inline void storeColumn(float* const* rowPointers, int column, __m256 v, int rows) {
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, v);
  for (int l = 0; l < rows; ++l) rowPointers[l][column] = lanes[l];
}

// smoothBlockEdges' row pass over rows y0 .. y0 + 7 (those below height).
// rowSpans receives the spans of the rows as this pass leaves them, for the
// column pass, while they are still in the caches.
BRENVIK_FAST void blockEdgeRows(Plane& plane, int y0, int width, int height, std::vector<Span>& rowSpans) {
  float* rows[8];
  for (int l = 0; l < 8; ++l) rows[l] = plane[y0 + l].data();
  const int liveRows = height - y0 < 8 ? height - y0 : 8;
  const int lanes = (1 << liveRows) - 1;
  const int blocks = (width + 7) / 8;
  // Pass A's windows hold samples as they were: one span for all of them.
  Span span;
  for (int l = 0; l < liveRows; ++l) span.add(spanOf(rows[l], width));
  const bool known = span.exact();
  __m256 prev[8];
  for (int j = 0; j < 8; ++j) prev[j] = _mm256_setzero_ps();
  __m256 cur[8];
  for (int b = 0; b < blocks; ++b) {
    const int x0 = 8 * b;
    for (int l = 0; l < 8; ++l) cur[l] = _mm256_loadu_ps(rows[l] + x0);
    transpose8x8(cur);  // cur[j]: column x0 + j, lane l = row y0 + l
    for (int j = width - x0; j < 8; ++j)
      if (j >= 0) cur[j] = _mm256_setzero_ps();
    // Pass A at x0 from the samples as they were.
    const __m256 first = smoothEightExact(prev[6], prev[7], cur[0], cur[1], cur[2], lanes, known);
    storeColumn(rows, x0, first, liveRows);
    // Pass B at x0 - 1, which sees the new x0.
    if (b > 0) storeColumn(rows, x0 - 1, smoothEightExact(prev[5], prev[6], prev[7], first, cur[1], lanes), liveRows);
    cur[0] = first;
    for (int j = 0; j < 8; ++j) prev[j] = cur[j];
  }
  // Pass B at the last sample, when it ends a whole block.
  if (width % 8 == 0) {
    const __m256 zero = _mm256_setzero_ps();
    storeColumn(rows, width - 1, smoothEightExact(prev[5], prev[6], prev[7], zero, zero, lanes), liveRows);
  }
  for (int l = 0; l < liveRows; ++l) rowSpans[static_cast<std::size_t>(y0 + l)] = spanOf(rows[l], width);
}

BRENVIK_FAST inline __m256 rowOrZero(const Plane& plane, int y, int height, int x) {
  return y >= 0 && y < height ? _mm256_loadu_ps(plane[y].data() + x) : _mm256_setzero_ps();
}

// Row y of columns x0 .. x0 + 7 from the samples now in the plane.
BRENVIK_FAST void smoothColumnsAt(Plane& plane, int y, int x0, int height, int liveColumns, bool known) {
  const __m256 c = _mm256_loadu_ps(plane[y].data() + x0);
  const __m256 result = smoothEightExact(rowOrZero(plane, y - 2, height, x0), rowOrZero(plane, y - 1, height, x0), c,
                                         rowOrZero(plane, y + 1, height, x0), rowOrZero(plane, y + 2, height, x0),
                                         (1 << liveColumns) - 1, known);
  _mm256_storeu_ps(plane[y].data() + x0, _mm256_blendv_ps(c, result, laneMaskBelow(liveColumns)));
}

// smoothBlockEdges' column pass: each column on its own, so the columns may
// be interleaved; walking the rows in order keeps the plane in the caches.
// Per column pass A at 8k comes before pass B at 8k - 1.
// The span of the windows at row y is the span of rows y - 2 .. y + 2 as they
// stand: rowSpans holds them (from the row pass), and a row changed by pass
// A gets its span again before pass B reads it.
void blockEdgeColumns(Plane& plane, int width, int height, std::vector<Span>& rowSpans) {
  const auto rowAt = [&](int y) {
    Span span;
    for (int k = y - 2; k <= y + 2; ++k)
      if (k >= 0 && k < height) span.add(rowSpans[k]);
    const bool known = span.exact();
    for (int x0 = 0; x0 < width; x0 += 8) smoothColumnsAt(plane, y, x0, height, width - x0 < 8 ? width - x0 : 8, known);
  };
  for (int y = 0; y < height; y += 8) {
    rowAt(y);  // pass A
    rowSpans[y] = spanOf(plane[y].data(), width);
    if (y > 0) rowAt(y - 1);  // pass B, seeing the new row y
  }
  if (height % 8 == 0) rowAt(height - 1);
}

// smoothPlanes' row pass of one row, through a zero-margined copy.
BRENVIK_FAST void smoothRow(float* row, int width, std::vector<float>& line) {
  std::memcpy(line.data() + 2, row, static_cast<std::size_t>(width) * 4);
  float* s = line.data() + 2;
  for (int x = 0; x < width; x += 8) {
    const int live = width - x < 8 ? width - x : 8;
    const __m256 c = _mm256_loadu_ps(s + x);
    const __m256 result = smoothEightExact(_mm256_loadu_ps(s + x - 2), _mm256_loadu_ps(s + x - 1), c,
                                           _mm256_loadu_ps(s + x + 1), _mm256_loadu_ps(s + x + 2), (1 << live) - 1);
    _mm256_storeu_ps(row + x, _mm256_blendv_ps(_mm256_loadu_ps(row + x), result, laneMaskBelow(live)));
  }
}

// smoothPlanes' column pass of row y, from the copies of the two rows above.
BRENVIK_FAST void smoothColumnRow(float* row, const float* up2, const float* up1, const float* saved,
                                  const float* down1, const float* down2, int width, bool known) {
  for (int x = 0; x < width; x += 8) {
    const int live = width - x < 8 ? width - x : 8;
    const __m256 c = _mm256_loadu_ps(saved + x);
    const __m256 result =
        smoothEightExact(_mm256_loadu_ps(up2 + x), _mm256_loadu_ps(up1 + x), c, _mm256_loadu_ps(down1 + x),
                         _mm256_loadu_ps(down2 + x), (1 << live) - 1, known);
    _mm256_storeu_ps(row + x, _mm256_blendv_ps(c, result, laneMaskBelow(live)));
  }
}

}  // namespace

BRENVIK_FAST bool smoothingWindowPassesExactTest(const float* window, bool asLine) {
  if (asLine) {
    // The samples as one line's span, as the row and column passes test them:
    // spread over a line of 21 (zeros elsewhere), two of them in its first
    // eight, one in the next eight and two in the rest that is not a whole
    // eight.
    float line[21] = {};
    const int at[5] = {1, 6, 11, 16, 20};
    for (int k = 0; k < 5; ++k) line[at[k]] = window[k];
    return spanOf(line, 21).exact();
  }
  const __m256i exact = exactWindows(_mm256_set1_ps(window[0]), _mm256_set1_ps(window[1]), _mm256_set1_ps(window[2]),
                                     _mm256_set1_ps(window[3]), _mm256_set1_ps(window[4]));
  return (_mm256_movemask_ps(_mm256_castsi256_ps(exact)) & 1) != 0;
}

bool smoothBlockEdgeRowsFast(Plane& strip, int width, int rows) {
  std::vector<Span> rowSpans(8);
  blockEdgeRows(strip, 0, width, rows, rowSpans);
  return true;
}

namespace {

BRENVIK_FAST inline __m256 windowRowOrZero(const float* row, int x0) {
  return row ? _mm256_loadu_ps(row + x0) : _mm256_setzero_ps();
}

// The column pass of window row y (2 or 3) of six rows, a null row counting
// as zeros.
BRENVIK_FAST void boundaryRow(float* const window[6], int y, int width) {
  Span span;
  for (int k = y - 2; k <= y + 2; ++k)
    if (window[k]) span.add(spanOf(window[k], width));
  const bool known = span.exact();
  for (int x0 = 0; x0 < width; x0 += 8) {
    const int live = width - x0 < 8 ? width - x0 : 8;
    const __m256 c = _mm256_loadu_ps(window[y] + x0);
    const __m256 result = smoothEightExact(windowRowOrZero(window[y - 2], x0), windowRowOrZero(window[y - 1], x0), c,
                                           windowRowOrZero(window[y + 1], x0), windowRowOrZero(window[y + 2], x0),
                                           (1 << live) - 1, known);
    _mm256_storeu_ps(window[y] + x0, _mm256_blendv_ps(c, result, laneMaskBelow(live)));
  }
}

}  // namespace

bool smoothBlockEdgeBoundaryFast(float* const window[6], int width, bool passA, bool passB) {
  if (passA) boundaryRow(window, 3, width);
  if (passB) boundaryRow(window, 2, width);
  return true;
}

bool smoothBlockEdgesFast(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane) {
  if (!planesCoverPaddedArea(planes, firstPlane, endPlane, width, height)) return false;
  std::vector<Span> rowSpans(static_cast<std::size_t>(height));
  for (int p = firstPlane; p < endPlane; ++p) {
    for (int y = 0; y < height; y += 8) blockEdgeRows(planes[p], y, width, height, rowSpans);
    blockEdgeColumns(planes[p], width, height, rowSpans);
  }
  return true;
}

bool smoothPlanesFast(std::array<Plane, 3>& planes, int width, int height) {
  if (!planesCoverPaddedArea(planes, 0, 3, width, height)) return false;
  const std::size_t pw = static_cast<std::size_t>(paddedSize(width));
  // Zero margins of two cells and room for the last group of eight.
  std::vector<float> line(pw + 12, 0.0f);
  // Copies of the last three rows as the column pass found them.
  std::vector<float> ring(3 * pw, 0.0f);
  std::vector<float> zeros(pw, 0.0f);
  std::vector<Span> rowSpans(static_cast<std::size_t>(height));
  for (Plane& plane : planes) {
    for (int y = 0; y < height; ++y) smoothRow(plane[y].data(), width, line);
    // Spans of the rows as the column pass starts from them.
    for (int y = 0; y < height; ++y) rowSpans[y] = spanOf(plane[y].data(), width);
    for (int y = 0; y < height; ++y) {
      float* row = plane[y].data();
      float* saved = ring.data() + static_cast<std::size_t>(y % 3) * pw;
      std::memcpy(saved, row, pw * 4);
      const float* up2 = y >= 2 ? ring.data() + static_cast<std::size_t>((y - 2) % 3) * pw : zeros.data();
      const float* up1 = y >= 1 ? ring.data() + static_cast<std::size_t>((y - 1) % 3) * pw : zeros.data();
      const float* down1 = y + 1 < height ? plane[y + 1].data() : zeros.data();
      const float* down2 = y + 2 < height ? plane[y + 2].data() : zeros.data();
      Span span;
      for (int k = y - 2; k <= y + 2; ++k)
        if (k >= 0 && k < height) span.add(rowSpans[k]);
      smoothColumnRow(row, up2, up1, saved, down1, down2, width, span.exact());
    }
  }
  return true;
}

}  // namespace brenvik
