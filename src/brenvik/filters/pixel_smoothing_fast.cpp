// smoothPixelArray for 24-bit pictures with AVX2: integer arithmetic, so the
// same values by construction; only the order of the work changes.
//
// The three colour bytes never interact: each one's row pass reads and
// writes only its own bytes, and its column pass reads what its own row pass
// left. So all row passes may run first, then all column passes. In a row
// the neighbours of byte i are the bytes i +- 3 and i +- 6 of the same
// colour, and bytes outside the row's 3 * width pixel bytes count as 0, as
// the plain code counts samples outside the line; in a column they are the
// same byte of the rows above and below. Sixteen bytes at a time in 16-bit
// lanes: the weighted sum plus 35 lies within [-3025, 20945], a negative one
// stores 0 (its quotient truncates to 0 or below and is clamped), and for
// 0 <= n <= 20945, n / 70 is (n * 59919) >> 22: 59919 / 2^22 exceeds 1/70 by
// less than 9e-8, so the product overshoots n / 70 by less than 0.002, while
// the fraction of n / 70 is at most 69/70; the quotient never reaches the
// next integer. The column pass reads the two
// rows above from copies made before they were overwritten.
#include <brenvik/filters/detail/pixel_smoothing_fast.h>

#include <brenvik/detail/exact_simd.h>
#include <brenvik/frontend/picture_headers.h>

#include <cstring>
#include <vector>

namespace brenvik {

namespace {

// Sixteen filtered bytes from the windows a .. e (16-bit lanes).
BRENVIK_FAST inline __m128i filterSixteen(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e) {
  __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(34)),
                               _mm256_mullo_epi16(_mm256_add_epi16(b, d), _mm256_set1_epi16(24)));
  n = _mm256_sub_epi16(n, _mm256_mullo_epi16(_mm256_add_epi16(a, e), _mm256_set1_epi16(6)));
  n = _mm256_max_epi16(_mm256_add_epi16(n, _mm256_set1_epi16(35)), _mm256_setzero_si256());
  const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(static_cast<short>(59919))), 6);
  return _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
}

BRENVIK_FAST inline __m256i widen(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The row pass of one row of n = 3 * width bytes, through a copy with six
// zero bytes on each side.
BRENVIK_FAST void filterRow(std::uint8_t* row, int n, std::vector<std::uint8_t>& line) {
  std::memcpy(line.data() + 6, row, static_cast<std::size_t>(n));
  const std::uint8_t* s = line.data() + 6;
  int i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(row + i),
        filterSixteen(widen(s + i - 6), widen(s + i - 3), widen(s + i), widen(s + i + 3), widen(s + i + 6)));
  if (i < n) {
    alignas(16) std::uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), filterSixteen(widen(s + i - 6), widen(s + i - 3), widen(s + i),
                                                                   widen(s + i + 3), widen(s + i + 6)));
    std::memcpy(row + i, out, static_cast<std::size_t>(n - i));
  }
}

// The column pass of row y from the copies of the rows above and the rows
// below as they stand (rows outside the picture are zeros).
BRENVIK_FAST void filterColumnRow(std::uint8_t* row, const std::uint8_t* up2, const std::uint8_t* up1,
                                  const std::uint8_t* saved, const std::uint8_t* down1, const std::uint8_t* down2,
                                  int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(row + i),
        filterSixteen(widen(up2 + i), widen(up1 + i), widen(saved + i), widen(down1 + i), widen(down2 + i)));
  if (i < n) {
    alignas(16) std::uint8_t pad[5][16] = {};
    const std::uint8_t* sources[5] = {up2, up1, saved, down1, down2};
    for (int k = 0; k < 5; ++k) std::memcpy(pad[k], sources[k] + i, static_cast<std::size_t>(n - i));
    alignas(16) std::uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    filterSixteen(widen(pad[0]), widen(pad[1]), widen(pad[2]), widen(pad[3]), widen(pad[4])));
    std::memcpy(row + i, out, static_cast<std::size_t>(n - i));
  }
}

}  // namespace

bool smoothPixelArrayFast(std::uint8_t* pixels, int width, int height) {
  // 24-bit pictures, whose 3 * width row bytes and strides stay within int.
  if (pictureHeaders.infoHeader.biBitCount != 24 || width > (0x7FFFFFFF - 31) / 24) return false;
  if (width <= 0 || height <= 0) __builtin_unreachable();  // the caller's check
  const std::ptrdiff_t stride = rowStride(width);
  const int n = 3 * width;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(n) + 32, 0);
  for (int y = 0; y < height; ++y) filterRow(pixels + y * stride, n, line);
  // Ring of the last three rows as the column pass found them, and zeros.
  const std::size_t span = static_cast<std::size_t>(n) + 16;
  std::vector<std::uint8_t> ring(3 * span, 0);
  std::vector<std::uint8_t> zeros(span, 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + y * stride;
    std::uint8_t* saved = ring.data() + static_cast<std::size_t>(y % 3) * span;
    std::memcpy(saved, row, static_cast<std::size_t>(n));
    const std::uint8_t* up2 = y >= 2 ? ring.data() + static_cast<std::size_t>((y - 2) % 3) * span : zeros.data();
    const std::uint8_t* up1 = y >= 1 ? ring.data() + static_cast<std::size_t>((y - 1) % 3) * span : zeros.data();
    const std::uint8_t* down1 = y + 1 < height ? row + stride : zeros.data();
    const std::uint8_t* down2 = y + 2 < height ? row + 2 * stride : zeros.data();
    filterColumnRow(row, up2, up1, saved, down1, down2, n);
  }
  return true;
}

}  // namespace brenvik
