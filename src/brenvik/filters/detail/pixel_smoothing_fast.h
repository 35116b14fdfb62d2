// The AVX2 kernel of smoothPixelArray for 24-bit pictures (see
// kernel_path.h), called only for a picture the plain path accepts, of at
// least one pixel, on a usable fast path. Returns false, having changed
// nothing, for 32-bit pictures and rows too wide for its int arithmetic; the
// caller then runs the plain path.
#pragma once

#include <cstdint>

namespace brenvik {

bool smoothPixelArrayFast(std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
