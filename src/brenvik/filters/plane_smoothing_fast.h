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

// smoothBlockEdges on a picture held a strip of eight rows at a time (the
// memory entries' decoder). The row pass over rows 0 .. rows - 1 of a strip
// of eight rows of padded width (width above 0). And the column pass at one
// block boundary, from six rows as the row pass left them: the three above
// the boundary and the three below it, a null row standing for a row
// outside the picture (zeros); pass A changes window[3] (the first row
// below the boundary) when passA, then pass B window[2] (the last row
// above it, seeing the new window[3]) when passB. The rows must reach the
// padded width.
void smoothBlockEdgeRowsFast(Plane& strip, int width, int rows);
void smoothBlockEdgeBoundaryFast(float* const window[6], int width, bool passA, bool passB);

// The exactness test of the double sums for one window of five samples,
// per window (asLine false) or as the span of a whole line (asLine true):
// true when the kernels take the window's double sum as exact. For the
// tests of the test at its edges.
bool smoothingWindowPassesExactTest(const float* window, bool asLine);

}  // namespace brenvik
