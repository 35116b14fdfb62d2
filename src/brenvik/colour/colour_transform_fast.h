// The AVX2 + FMA kernel of colourTransformPlanes (see kernel_path.h).
// Returns false, having changed nothing, when the fast path is not usable
// for this call; the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool colourTransformPlanesFast(std::array<Plane, 3>& planes, int width, int height, const float* matrix,
                               const float* preOffset, const float* postOffset);

}  // namespace brenvik
