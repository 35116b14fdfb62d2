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
// smoothBlockEdges on a picture held a strip of eight rows at a time (the
// strip decoder). smoothBlockEdgeRows: the row pass over rows 0 .. rows - 1
// of one plane of a strip, rows of paddedSize(width) samples (width above
// 0). smoothBlockEdgeBoundary: the column pass at one block boundary, from
// six rows as the row pass left them, the three above the boundary and the
// three below it, a null row standing for a row outside the picture
// (zeros); pass A changes window[3] (the first row below the boundary) when
// passA, then pass B window[2] (the last row above it, seeing the new
// window[3]) when passB. The rows reach the padded width.
void smoothBlockEdgeRows(Plane& strip, int width, int rows);
void smoothBlockEdgeBoundary(float* const window[6], int width, bool passA, bool passB);
void smoothInnerBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);
void blurLine(float* line, int count);
void blurLineBlockEdges(float* line, int count);
void blurBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);
void blurPlanes(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane);

}  // namespace brenvik
