// The plain steps of one component's PSNR around its three sums, shared by
// psnr.cpp and the fast kernel (internal to the engine).
#pragma once

#include <brenvik/extended.h>

#include <cmath>

namespace brenvik {

// The weight of every term: (1 / height) / width in extended precision.
inline Extended psnrWeight(int width, int height) { return (1.0L / height) / width; }

// From the weighted sums of a*a, a*b and b*b: the mean squared error
// (saa - 2 sab) + sbb, and 10 (log10(255^2) - log10(mse)); infinity when the
// error is not above 0.
inline Extended psnrOfSums(Extended saa, Extended sab, Extended sbb) {
  const Extended mse = (saa - 2 * sab) + sbb;
  if (!(mse > 0)) return HUGE_VALL;
  // 255^2. Read through a volatile so that both logarithms come from the
  // same run-time log10: the compiler would otherwise fold this one to the
  // correctly rounded value, one unit in the last place away from what the
  // library gives, and an mse of exactly 65025 would print as -0.00.
  volatile Extended peakSquared = 65025.0L;
  return (std::log10(static_cast<Extended>(peakSquared)) - std::log10(mse)) * 10;
}

}  // namespace brenvik
