/*
 * Applies a 3x3 matrix, with an offset before and after it, to three sample planes in place. The
 * plane routine tries the vector kernel first, else hands each position to transformPosition,
 * which calls multiplyMatrix3 here. Both paths must agree bit for bit, so term order and rounding
 * cannot change in one alone.
 */
#include <brenvik/colour/colour_transform.h>

#include <brenvik/colour/detail/colour_steps.h>
#include <brenvik/colour/detail/colour_transform_fast.h>
#include <brenvik/extended.h>
#include <brenvik/kernel_path.h>

#include <cstdint>

namespace brenvik {

// The first row sums to 1 and the others to 0, so grey 100, 100, 100 gives about 100, 0, 0.
const std::array<float, 9> forwardColourMatrix = {0.114f,    0.587f,    0.299f,     // Y
                                                  0.5f,      -0.33126f, -0.16874f,  // Cb
                                                  -0.08131f, -0.41869f, 0.5f};      // Cr

const std::array<float, 9> inverseColourMatrix = {1.0f, 1.772f,    0.0f,       // B
                                                  1.0f, -0.34414f, -0.71414f,  // G
                                                  1.0f, 0.0f,      1.402f};    // R

void multiplyMatrix3(const float* matrix, const float* in, float* out) {
  for (int i = 0; i < 3; ++i) {
    float s = +0.0f;
    for (int j = 0; j < 3; ++j) {
      const float m = matrix[3 * i + j];
      // Without the skip, an infinite input times zero would turn the sum into NaN.
      if (m == 0.0f) continue;
      s = static_cast<float>(static_cast<Extended>(m) * in[j] + s);
    }
    out[i] = s;
  }
}

void multiplyMatrix3Truncated(const float* matrix, const float* in, float* out) {
  for (int i = 0; i < 3; ++i) {
    float s = +0.0f;
    for (int j = 0; j < 3; ++j) {
      const float m = matrix[3 * i + j];
      if (m == 0.0f) continue;
      // Drops the fraction before the product: 2.7 counts as 2, -2.7 as -2.
      const std::int32_t t = static_cast<std::int32_t>(in[j]);
      s = static_cast<float>(static_cast<Extended>(t) * m + s);
    }
    out[i] = s;
  }
}

void colourTransformPlanes(std::array<Plane, 3>& planes, int width, int height, const float* matrix,
                           const float* preOffset, const float* postOffset) {
  // A refusal must leave the samples untouched, or the loop below would transform some twice.
  if (fastKernelsUsable() && colourTransformPlanesFast(planes, width, height, matrix, preOffset, postOffset)) return;
  const int pw = paddedSize(width);
  const int ph = paddedSize(height);
  for (int r = 0; r < ph; ++r) {
    float* row0 = planes[0][r].data();
    float* row1 = planes[1][r].data();
    float* row2 = planes[2][r].data();
    for (int c = 0; c < pw; ++c) transformPosition(row0[c], row1[c], row2[c], matrix, preOffset, postOffset);
  }
}

}  // namespace brenvik
