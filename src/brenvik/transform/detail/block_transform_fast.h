// The AVX2 + FMA kernel of transformBlocks (see kernel_path.h). It is called
// only with valid arguments on a usable fast path (count at most 3). Returns
// false, having changed nothing, when the matrix lies outside the range its
// exactness test covers; the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_matrix.h>

#include <array>

namespace brenvik {

bool transformBlocksFast(std::array<Plane, 3>& planes, const std::array<int, 3>& planeWidths,
                         const std::array<int, 3>& planeHeights, int count, const BlockMatrix& matrix);

// The bound test of the eight-float path for one run of eight inputs: true
// when the kernel takes its float multiply-adds for this run as they are,
// false when it redoes the run the exact way (also for a matrix the kernel
// declines). For the tests of the bound at its edge.
bool blockRunPassesBoundTest(const BlockMatrix& matrix, const float* run);

}  // namespace brenvik
