// The separable 8x8 block transform: every block X of a plane becomes
// M * X * M^T, by a row pass over every 8-sample run of every row, then a
// column pass over every 8-sample run of every column. Blocks are aligned to
// the plane's origin and cover its padded size.
#pragma once

#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_matrix.h>

#include <array>

namespace brenvik {

// run := matrix * run, through a temporary 8-vector.
void transformRun8(float* run, const BlockMatrix& matrix);

// Transforms every block of planes 0 .. count - 1 (count at most 3); each
// plane k needs paddedSize(planeHeights[k]) rows of paddedSize(planeWidths[k])
// samples. The row pass of a plane is complete before its column pass.
void transformBlocks(std::array<Plane, 3>& planes, const std::array<int, 3>& planeWidths,
                     const std::array<int, 3>& planeHeights, int count, const BlockMatrix& matrix);

}  // namespace brenvik
