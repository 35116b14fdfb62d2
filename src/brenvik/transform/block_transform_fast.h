// The AVX2 + FMA kernel of transformBlocks (see kernel_path.h). Returns false,
// having changed nothing, when the fast path is not usable for this call
// (not selected, a foreign floating-point environment, or a matrix outside
// the range its exactness test covers); the caller then runs the plain path.
#pragma once

#include <brenvik/planes/plane_set.h>
#include <brenvik/transform/block_matrix.h>

#include <array>

namespace brenvik {

bool transformBlocksFast(std::array<Plane, 3>& planes, const std::array<int, 3>& planeWidths,
                         const std::array<int, 3>& planeHeights, int count, const BlockMatrix& matrix);

}  // namespace brenvik
