// The AVX2 + FMA kernels of smoothPlanes and smoothBlockEdges (see
// kernel_path.h), called only with a width and height above 0 and planes
// 0..2 on a usable fast path. Each reads whole groups of eight up to the
// padded width and returns false, having changed nothing, when a plane does
// not reach its padded size; the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool smoothPlanesFast(std::array<Plane, 3>& planes, int width, int height);
bool smoothBlockEdgesFast(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);

// The kernels of smoothBlockEdgeRows and smoothBlockEdgeBoundary; both
// always do the whole work.
bool smoothBlockEdgeRowsFast(Plane& strip, int width, int rows);
bool smoothBlockEdgeBoundaryFast(float* const window[6], int width, bool passA, bool passB);

// The exactness test of the double sums for one window of five samples,
// per window (asLine false) or as the span of a whole line (asLine true):
// true when the kernels take the window's double sum as exact. For the
// tests of the test at its edges.
bool smoothingWindowPassesExactTest(const float* window, bool asLine);

}  // namespace brenvik
