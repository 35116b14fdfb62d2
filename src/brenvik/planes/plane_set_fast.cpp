// loadPlanes and storePlanes for 24-bit pictures with AVX2: eight pixels
// (24 bytes) at a time, split into or merged from the three planes with
// byte shuffles. Byte to float is exact, so loading has no rounding at all.
// Storing forms floor(x + 0.5) as round-to-nearest-even corrected on exact
// ties: x - roundeven(x) is exact in float (the remainder of rounding to an
// integer is always representable), and it equals +0.5 exactly when the
// even neighbour lies below a tie, where floor(x + 0.5) is one more. The
// clamp to 0..255 then matches the plain one, not-a-number included (maxps
// returns its second operand, 0, for a NaN first operand).
#include <brenvik/planes/detail/plane_set_fast.h>

#include <brenvik/detail/exact_simd.h>
#include <brenvik/frontend/picture_headers.h>

#include <algorithm>

namespace brenvik {

namespace {

// Byte positions of component k of pixels 0..7 within 24 interleaved bytes,
// split into the first 16 bytes (lo) and the last 8 (hi, at offset 16).
BRENVIK_FAST inline __m128i splitMask(int k, bool hiPart) {
  alignas(16) std::int8_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = -1;
  for (int i = 0; i < 8; ++i) {
    const int pos = 3 * i + k;
    if (!hiPart && pos < 16) m[i] = static_cast<std::int8_t>(pos);
    if (hiPart && pos >= 16) m[i] = static_cast<std::int8_t>(pos - 16);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

}  // namespace

BRENVIK_FAST bool loadPixelRowFast(const std::uint8_t* row, int componentCount, float* b, float* g, float* r,
                                   int width) {
  if (componentCount != 3) return false;
  const __m128i lo0 = splitMask(0, false), hi0 = splitMask(0, true);
  const __m128i lo1 = splitMask(1, false), hi1 = splitMask(1, true);
  const __m128i lo2 = splitMask(2, false), hi2 = splitMask(2, true);
  int c = 0;
  for (; c + 8 <= width; c += 8) {
    const std::uint8_t* p = row + 3 * c;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i bb = _mm_or_si128(_mm_shuffle_epi8(lo, lo0), _mm_shuffle_epi8(hi, hi0));
    const __m128i gg = _mm_or_si128(_mm_shuffle_epi8(lo, lo1), _mm_shuffle_epi8(hi, hi1));
    const __m128i rr = _mm_or_si128(_mm_shuffle_epi8(lo, lo2), _mm_shuffle_epi8(hi, hi2));
    _mm256_storeu_ps(b + c, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bb)));
    _mm256_storeu_ps(g + c, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(gg)));
    _mm256_storeu_ps(r + c, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(rr)));
  }
  for (; c < width; ++c) {
    b[c] = static_cast<float>(row[3 * c]);
    g[c] = static_cast<float>(row[3 * c + 1]);
    r[c] = static_cast<float>(row[3 * c + 2]);
  }
  return true;
}

namespace {

// Merge positions: output byte n of the first 16 (lo) or the last 8 (hi)
// takes component n % 3 of pixel n / 3; the sources are a = B0..B7 G0..G7 and
// b = R0..R7.
BRENVIK_FAST inline void mergeMasks(__m128i& loA, __m128i& loB, __m128i& hiA, __m128i& hiB) {
  alignas(16) std::int8_t la[16], lb[16], ha[16], hb[16];
  for (int n = 0; n < 16; ++n) {
    la[n] = lb[n] = ha[n] = hb[n] = -1;
    for (int part = 0; part < 2; ++part) {
      const int pos = n + 16 * part;
      if (pos >= 24) continue;
      const int pixel = pos / 3, k = pos % 3;
      std::int8_t* a = part == 0 ? la : ha;
      std::int8_t* bsrc = part == 0 ? lb : hb;
      if (k < 2)
        a[n] = static_cast<std::int8_t>(8 * k + pixel);
      else
        bsrc[n] = static_cast<std::int8_t>(pixel);
    }
  }
  loA = _mm_load_si128(reinterpret_cast<const __m128i*>(la));
  loB = _mm_load_si128(reinterpret_cast<const __m128i*>(lb));
  hiA = _mm_load_si128(reinterpret_cast<const __m128i*>(ha));
  hiB = _mm_load_si128(reinterpret_cast<const __m128i*>(hb));
}

BRENVIK_FAST inline __m256i roundClamp(__m256 x) {
  const __m256 even = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 tie = _mm256_cmp_ps(_mm256_sub_ps(x, even), _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
  const __m256 rounded = _mm256_add_ps(even, _mm256_and_ps(tie, _mm256_set1_ps(1.0f)));
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(rounded, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(clamped);
}

// Eight int32 lanes (0..255) to eight bytes in the low half.
BRENVIK_FAST inline __m128i packBytes(__m256i v) {
  const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
}

}  // namespace

BRENVIK_FAST bool storePixelRowFast(std::uint8_t* row, int componentCount, const float* b, const float* g,
                                    const float* r, int width) {
  if (componentCount != 3) return false;
  __m128i loA, loB, hiA, hiB;
  mergeMasks(loA, loB, hiA, hiB);
  int c = 0;
  for (; c + 8 <= width; c += 8) {
    const __m128i bb = packBytes(roundClamp(_mm256_loadu_ps(b + c)));
    const __m128i gg = packBytes(roundClamp(_mm256_loadu_ps(g + c)));
    const __m128i rr = packBytes(roundClamp(_mm256_loadu_ps(r + c)));
    const __m128i a = _mm_unpacklo_epi64(bb, gg);
    std::uint8_t* p = row + 3 * c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_shuffle_epi8(a, loA), _mm_shuffle_epi8(rr, loB)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16),
                     _mm_or_si128(_mm_shuffle_epi8(a, hiA), _mm_shuffle_epi8(rr, hiB)));
  }
  for (; c < width; ++c) {
    row[3 * c] = roundSampleToByte(b[c]);
    row[3 * c + 1] = roundSampleToByte(g[c]);
    row[3 * c + 2] = roundSampleToByte(r[c]);
  }
  return true;
}

bool loadPlanesFast(const std::uint8_t* pixels, std::ptrdiff_t stride, PlaneSet& planeSet, int width,
                    int componentCount) {
  // Three planes of the picture's width and one height.
  if (componentCount != 3) return false;
  const int h = planeSet.planeHeights[0];
  for (int p = 0; p < 3; ++p)
    if (planeSet.planeWidths[p] != width || planeSet.planeHeights[p] != h) return false;
  const int ph = paddedSize(h);
  const int pw = paddedSize(width);
  for (int p = 0; p < 3; ++p) {
    Plane& plane = planeSet.planes[p];
    plane.assign(ph, PlaneRow{});
    for (int r = 0; r < ph; ++r) plane[r].assign(pw, 0.0f);
  }
  Plane& b = planeSet.planes[0];
  Plane& g = planeSet.planes[1];
  Plane& rr = planeSet.planes[2];
  for (int r = 0; r < h; ++r) {
    loadPixelRowFast(pixels + r * stride, 3, b[r].data(), g[r].data(), rr[r].data(), width);
    if (width > 0)
      for (int p = 0; p < 3; ++p) {
        float* row = planeSet.planes[p][r].data();
        std::fill(row + width, row + pw, row[width - 1]);
      }
  }
  // Below the last row: copies of it, right extension included, which is
  // the lower extension and the corner of the plain walk.
  if (h > 0)
    for (int p = 0; p < 3; ++p)
      for (int r = h; r < ph; ++r) planeSet.planes[p][r] = planeSet.planes[p][h - 1];
  return true;
}

bool storePlanesFast(std::uint8_t* pixels, std::ptrdiff_t stride, const PlaneSet& planeSet, int width,
                     int componentCount) {
  // Three planes of the picture's size.
  if (componentCount != 3) return false;
  const int h = planeSet.planeHeights[0];
  for (int p = 0; p < 3; ++p)
    if (planeSet.planeWidths[p] != width || planeSet.planeHeights[p] != h) return false;
  for (int r = 0; r < h; ++r)
    storePixelRowFast(pixels + r * stride, 3, planeSet.planes[0][r].data(), planeSet.planes[1][r].data(),
                      planeSet.planes[2][r].data(), width);
  return true;
}

}  // namespace brenvik
