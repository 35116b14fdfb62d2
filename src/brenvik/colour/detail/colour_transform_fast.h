// The AVX2 + FMA kernel of colourTransformPlanes (see kernel_path.h), called
// only on a usable fast path. Returns false, having changed nothing, when a
// matrix entry or offset lies outside the range its exactness test covers;
// the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool colourTransformPlanesFast(std::array<Plane, 3>& planes, int width, int height, const float* matrix,
                               const float* preOffset, const float* postOffset);

// The bound test of the eight-float path for one position with the inputs
// x[0..2]: true when the kernel takes its float operations as they are, false
// when it redoes the position the exact way (also for constants the kernel
// declines). For the tests of the bound at its edge.
bool colourPositionPassesBoundTest(const float* matrix, const float* preOffset, const float* postOffset,
                                   const float* x);

}  // namespace brenvik
