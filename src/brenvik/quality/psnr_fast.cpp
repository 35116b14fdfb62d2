// psnrValues with the sample products formed by AVX2, bit for bit the plain
// result.
//
// The three running sums are extended-precision sums that round after every
// term, so they stay on x87 in the plain order: s += fl64(p * w). What moves
// to vectors is each product of two samples, p = a * a, a * b or b * b: a
// product of two floats has at most 48 significant bits and so is exact in
// double, and converting that double to extended is exact too. The x87 loop
// then has one multiplication fewer per sum and term, and the terms it adds
// are the plain ones. The rest (weight, mean, logarithms) is the plain code's.
#include <brenvik/quality/detail/psnr_fast.h>

#include <brenvik/detail/exact_simd.h>
#include <brenvik/quality/detail/psnr_steps.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace brenvik {

namespace {

// aa, ab, bb of one row, exact, as doubles.
BRENVIK_FAST void rowProducts(const float* a, const float* b, int n, double* aa, double* ab, double* bb) {
  int c = 0;
  for (; c + 4 <= n; c += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(a + c));
    const __m256d y = _mm256_cvtps_pd(_mm_loadu_ps(b + c));
    _mm256_storeu_pd(aa + c, _mm256_mul_pd(x, x));
    _mm256_storeu_pd(ab + c, _mm256_mul_pd(x, y));
    _mm256_storeu_pd(bb + c, _mm256_mul_pd(y, y));
  }
  for (; c < n; ++c) {
    const double x = a[c], y = b[c];
    aa[c] = x * x;
    ab[c] = x * y;
    bb[c] = y * y;
  }
}

Extended componentPsnr(const Plane& first, const Plane& second, int width, int height, std::vector<double>& work) {
  constexpr Extended infinity = std::numeric_limits<Extended>::infinity();
  if (width <= 0 || height <= 0) return infinity;
  const Extended weight = psnrWeight(width, height);
  Extended saa = 0, sab = 0, sbb = 0;
  work.resize(3 * static_cast<std::size_t>(width));
  double* aa = work.data();
  double* ab = aa + width;
  double* bb = ab + width;
  for (int r = 0; r < height; ++r) {
    rowProducts(first[r].data(), second[r].data(), width, aa, ab, bb);
    for (int c = 0; c < width; ++c) {
      saa += static_cast<Extended>(aa[c]) * weight;
      sab += static_cast<Extended>(ab[c]) * weight;
      sbb += static_cast<Extended>(bb[c]) * weight;
    }
  }
  return psnrOfSums(saa, sab, sbb);
}

}  // namespace

bool psnrValuesFast(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
                    const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights, int componentCount,
                    std::array<Extended, 3>& psnr) {
  const int count = componentCount < 3 ? componentCount : 3;
  psnr = {};
  std::vector<double> work;
  for (int i = 0; i < count; ++i) psnr[i] = componentPsnr(first[i], second[i], planeWidths[i], planeHeights[i], work);
  return true;
}

}  // namespace brenvik
