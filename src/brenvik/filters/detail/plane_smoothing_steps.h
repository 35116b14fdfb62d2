// The plain per-sample steps of the five-point limited smoothing, shared by
// plane_smoothing.cpp and the fast kernels' fallback (internal to the
// engine).
#pragma once

#include <brenvik/extended.h>
#include <brenvik/filters/plane_smoothing.h>

#include <cmath>

namespace brenvik {

// The quadratic five-point Savitzky-Golay smoothing weights, held as floats,
// and the extended-precision value nearest to 1/35.
inline constexpr float fivePointWeights[5] = {-3.0f, 12.0f, 17.0f, 12.0f, -3.0f};
inline constexpr Extended fivePointScale = 1.0L / 35.0L;

// (((-3 s[i-2] + 12 s[i-1]) + 17 s[i]) + 12 s[i+1]) - 3 s[i+2], summed in
// this order in extended precision (each product is exact there), times
// 1/35, rounded once to float. `s` points at sample i of a line in memory.
inline float fivePointCandidate(const float* s) {
  Extended sum = static_cast<Extended>(fivePointWeights[0]) * s[-2];
  sum = sum + static_cast<Extended>(fivePointWeights[1]) * s[-1];
  sum = sum + static_cast<Extended>(fivePointWeights[2]) * s[0];
  sum = sum + static_cast<Extended>(fivePointWeights[3]) * s[1];
  sum = sum + static_cast<Extended>(fivePointWeights[4]) * s[2];
  return static_cast<float>(sum * fivePointScale);
}

// The same candidate from five samples given one by one (columns of a plane,
// whose samples lie in different rows).
inline float fivePointCandidate(float a, float b, float c, float d, float e) {
  const float window[5] = {a, b, c, d, e};
  return fivePointCandidate(window + 2);
}

// The limit rule: the sample takes its candidate only when they differ by
// less than edgeThreshold, compared in extended precision.
inline bool withinEdgeThreshold(float sample, float candidate) {
  const Extended difference = static_cast<Extended>(candidate) - sample;
  return std::fabs(difference) < edgeThreshold;
}

inline void applyLimited(float& sample, float candidate) {
  if (withinEdgeThreshold(sample, candidate)) sample = candidate;
}

// The new value of the centre c of the window a .. e: its candidate, or c
// when the limit rule refuses it.
inline float smoothedSample(float a, float b, float c, float d, float e) {
  const float candidate = fivePointCandidate(a, b, c, d, e);
  return withinEdgeThreshold(c, candidate) ? candidate : c;
}

}  // namespace brenvik
