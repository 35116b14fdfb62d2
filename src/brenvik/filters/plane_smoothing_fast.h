// The AVX2 + FMA kernels of smoothPlanes and smoothBlockEdges (see
// kernel_path.h). Each returns false, having changed nothing, when the fast
// path is not usable for the call; the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool smoothPlanesFast(std::array<Plane, 3>& planes, int width, int height);
bool smoothBlockEdgesFast(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);

}  // namespace brenvik
