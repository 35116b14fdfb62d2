// The fast psnrValues (see kernel_path.h), called only with planes that
// cover their sizes, on a usable fast path. Its products are exact for every
// float, so it never declines: it returns true.
#pragma once

#include <brenvik/extended.h>
#include <brenvik/planes/plane_set.h>

#include <array>

namespace brenvik {

bool psnrValuesFast(const std::array<Plane, 3>& first, const std::array<Plane, 3>& second,
                    const std::array<int, 3>& planeWidths, const std::array<int, 3>& planeHeights, int componentCount,
                    std::array<Extended, 3>& psnr);

}  // namespace brenvik
