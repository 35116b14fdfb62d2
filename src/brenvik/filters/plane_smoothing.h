// Plane smoothing filters: a five-point kernel (-3, 12, 17, 12, -3) / 35
// whose change to a sample is refused when it is edgeThreshold or more, and a
// three-point kernel (1, 2, 1) / 4, used with and without that limit. They act
// on every sample of the rows and columns or only beside the 8-sample block
// boundaries; rows first, then columns, the column pass seeing what the row
// pass left. Samples beyond a line count as 0 (zero margins of the work line).
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

// A limited filter replaces a sample only when the new value differs from it
// by less than this.
extern const float edgeThreshold;

void smoothLine(float* line, int count);
void smoothPlanes(std::array<Plane, 3>& planes, int width, int height);
void smoothLineBlockEdges(float* line, int count);
void smoothBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);
void smoothInnerBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);
void blurLine(float* line, int count);
void blurLineBlockEdges(float* line, int count);
void blurBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);
void blurPlanes(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);

}  // namespace brenvik
