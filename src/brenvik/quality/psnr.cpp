/*
 * Compares two sets of planes component by component and turns weighted sums of their sample
 * products into decibels. psnrValues checks the sizes of the planes it will read, then either the
 * fast kernel fills the result or componentPsnr works through each component. Printing takes
 * finished values, so it also serves results obtained elsewhere.
 */
#include <brenvik/quality/psnr.h>

#include <brenvik/failure.h>
#include <brenvik/kernel_path.h>
#include <brenvik/quality/detail/psnr_fast.h>
#include <brenvik/quality/detail/psnr_steps.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>

namespace brenvik {

namespace {

// Larger planes pass, so padding is allowed; a short row is caught here, before componentPsnr
// reads it through a raw pointer.
void requireSamples(const Plane& plane, int rows, int columns) {
  constexpr const char* failure = "printPsnr: plane smaller than its width and height";
  if (plane.size() < static_cast<std::size_t>(rows)) reportFailure(failure);
  for (int r = 0; r < rows; ++r)
    if (plane[r].size() < static_cast<std::size_t>(columns)) reportFailure(failure);
}

Extended componentPsnr(const Plane& first, const Plane& second, int width, int height) {
  constexpr Extended infinity = std::numeric_limits<Extended>::infinity();
  if (width <= 0 || height <= 0) return infinity;

  const Extended weight = psnrWeight(width, height);
  Extended saa = 0, sab = 0, sbb = 0;
  for (int r = 0; r < height; ++r) {
    const float* rowA = first[r].data();
    const float* rowB = second[r].data();
    for (int c = 0; c < width; ++c) {
      // Each product of two floats is exact in the 64-bit significand.
      const Extended a = rowA[c];
      const Extended b = rowB[c];
      // With a 2 x 2 plane the weight is 0.25; samples of 10 against 12 throughout bring the sums
      // to 100, 120 and 144, so the mse is 100 - 240 + 144 = 4 and the PSNR about 42.11.
      saa += (a * a) * weight;
      sab += (a * b) * weight;
      sbb += (b * b) * weight;
    }
  }
  return psnrOfSums(saa, sab, sbb);
}

}  // namespace

std::array<Extended, 3> psnrValues(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
                                   const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights,
                                   int componentCount) try {
  const int count = std::min(componentCount, 3);
  // A component without samples skips the check, since its result is infinity before any row is
  // touched. The checks must precede the fast kernel, which indexes rows without testing their
  // sizes.
  for (int i = 0; i < count; ++i)
    if (planeWidths[i] > 0 && planeHeights[i] > 0) {
      requireSamples(first[i], planeHeights[i], planeWidths[i]);
      requireSamples(second[i], planeHeights[i], planeWidths[i]);
    }
  std::array<Extended, 3> psnr{};
  if (fastKernelsUsable() && psnrValuesFast(first, second, planeWidths, planeHeights, componentCount, psnr))
    return psnr;
  for (int i = 0; i < count; ++i) psnr[i] = componentPsnr(first[i], second[i], planeWidths[i], planeHeights[i]);
  return psnr;
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void printPsnrLine(const std::array<Extended, 3>& psnr, int componentCount) {
  const int count = std::min(componentCount, 3);
  for (int i = 0; i < count; ++i) std::printf("PSNR(%d)=%5.2Lf ", i, psnr[i]);
  std::printf("\n");
}

void printPsnr(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
               const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights, int componentCount) {
  printPsnrLine(psnrValues(first, second, planeWidths, planeHeights, componentCount), componentCount);
}

}  // namespace brenvik
