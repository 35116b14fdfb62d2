// The fast psnrValues (see kernel_path.h). Returns false, having computed
// nothing, when the fast path is not usable; the caller then runs the plain
// path.
#pragma once

#include <brenvik/extended.h>
#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool psnrValuesFast(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
                    const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights, int componentCount,
                    std::array<Extended, 3>& psnr);

}  // namespace brenvik
