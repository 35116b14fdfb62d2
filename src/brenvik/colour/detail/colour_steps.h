// The plain per-position step of colourTransformPlanes, shared by the plain
// path and the fast kernel's fallback (internal to the engine).
#pragma once

#include <brenvik/colour/colour_transform.h>
#include <brenvik/extended.h>

namespace brenvik {

// One position: in[k] = fl24(x[k] + pre[k]) in extended precision, then the
// matrix product (multiplyMatrix3), then fl24(out[i] + post[i]).
inline void transformPosition(float& x0, float& x1, float& x2, const float* matrix, const float* preOffset,
                              const float* postOffset) {
  const float in[3] = {static_cast<float>(static_cast<Extended>(x0) + preOffset[0]),
                       static_cast<float>(static_cast<Extended>(x1) + preOffset[1]),
                       static_cast<float>(static_cast<Extended>(x2) + preOffset[2])};
  float out[3];
  multiplyMatrix3(matrix, in, out);
  x0 = static_cast<float>(static_cast<Extended>(out[0]) + postOffset[0]);
  x1 = static_cast<float>(static_cast<Extended>(out[1]) + postOffset[1]);
  x2 = static_cast<float>(static_cast<Extended>(out[2]) + postOffset[2]);
}

}  // namespace brenvik
