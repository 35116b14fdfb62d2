// Halving and restoring the resolution of planes 1 .. componentCount-1 of a
// plane set in place (Cb and Cr when the planes hold Y, Cb, Cr), while plane 0
// and its dimensions stay as they are. A half-size plane keeps its samples at
// rows 0 .. ceil(H/2)-1 and columns 0 .. ceil(W/2)-1 of its full-size storage,
// where W x H is the size of plane 0.
//
// Nothing here allocates or shrinks: every plane treated must already have the
// rows and columns the operation walks (those of a full-size plane set, as
// loadPlanes makes it); a plane that is too small, or a negative dimension,
// is refused through reportFailure before any sample changes. componentCount
// above 3 counts as 3.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

// 2 x 2 averaging of the whole padded area of each plane, padding included:
// ((s(2y,2x) + s(2y+1,2x)) + s(2y,2x+1) + s(2y+1,2x+1)) * 0.25 in extended
// precision, rounded once to float. The width and height of the plane become
// (n + 1) / 2, and the plane is padded again to whole 8 x 8 blocks by
// repeating its last column, its last row and their corner sample.
void downsamplePlanes(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths, std::array<int, 3>& planeHeights,
                      int componentCount);

// Every full-size sample (y, x) inside W x H takes half-size sample
// (y / 2, x / 2) unchanged; the dimensions become W and H. The padding beyond
// W x H is not refreshed.
void upsamplePlanesByCopy(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths,
                          std::array<int, 3>& planeHeights, int componentCount);

// Half-size sample (y, x) goes to (2y, 2x) for y < H/2, x < W/2; the samples
// between two of them along a row, and then between two along a column, are
// the mean of those two (extended precision, rounded once to float). This
// fills rows 0 .. 2(H/2)-2 and columns 0 .. 2(W/2)-2; the last one or two
// columns and rows of W x H, which have no right or lower neighbour to average
// with, repeat the nearest filled sample of their row, then of their column.
// A width or height of 1 is kept as it is and interpolated in the other
// direction only. The dimensions become W and H; the padding beyond W x H is
// not refreshed.
void upsamplePlanesByInterpolation(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths,
                                   std::array<int, 3>& planeHeights, int componentCount);

}  // namespace brenvik
