// The AVX2 kernel of smoothPixelArray for 24-bit pictures (see
// kernel_path.h). Returns false, having changed nothing, when the fast path
// is not usable for the call; the caller then runs the plain path.
#pragma once

#include <cstdint>

namespace brenvik {

bool smoothPixelArrayFast(std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
