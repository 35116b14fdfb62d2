// With quantStep 1 both quantizer directions multiply by exactly 1 in
// extended precision and round to float: every float comes back bit for bit
// (signed zeros, denormals and infinities included, all exact in the x87
// format), except a signalling NaN, which the x87 load quiets by setting bit
// 22. So the fast path only looks for signalling NaNs (none arise in the
// coders, whose planes come from arithmetic or from integers) and quiets
// them; every other sample is left as it is, with no write at all.
#include <brenvik/codec/quantizer_fast.h>

#include <brenvik/codec/quantizer.h>
#include <brenvik/exact_simd.h>
#include <brenvik/kernel_path.h>

#include <cstdint>
#include <cstring>

namespace brenvik {

namespace {

// True when some lane is a signalling NaN: exponent all ones, quiet bit 22
// clear, payload not zero.
BRENVIK_FAST inline bool anySignalling(__m256i bits) {
  const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i quietMasked = _mm256_and_si256(magnitude, _mm256_set1_epi32(0x7FC00000));
  const __m256i exponentAllOnes = _mm256_cmpeq_epi32(quietMasked, _mm256_set1_epi32(0x7F800000));
  const __m256i payload = _mm256_cmpgt_epi32(_mm256_and_si256(magnitude, _mm256_set1_epi32(0x3FFFFF)),
                                             _mm256_setzero_si256());
  const __m256i s = _mm256_and_si256(exponentAllOnes, payload);
  return !_mm256_testz_si256(s, s);
}

BRENVIK_FAST void quietRow(float* row, int pw) {
  for (int c = 0; c < pw; c += 8) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
    if (!anySignalling(bits)) continue;
    for (int k = c; k < c + 8; ++k) {
      std::uint32_t u;
      std::memcpy(&u, &row[k], 4);
      if ((u & 0x7FC00000u) == 0x7F800000u && (u & 0x3FFFFFu) != 0) u |= 0x400000u;
      std::memcpy(&row[k], &u, 4);
    }
  }
}

}  // namespace

bool quantizePlanesFast(PlaneSet& planeSet, int componentCount) {
  if (quantStep != 1.0f || !fastKernelsUsable()) return false;
  const int count = componentCount < 3 ? componentCount : 3;
  for (int p = 0; p < count; ++p) {
    Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    // pw is a multiple of 8.
    for (int r = 0; r < ph; ++r) quietRow(plane[r].data(), pw);
  }
  return true;
}

}  // namespace brenvik
