// Smoothing of a whole picture in the Y, Cb + 128, Cr + 128 domain with the
// limited five-point filter smoothPlanes, which refuses any change of 20 or
// more to a sample.
#pragma once

#include <cstdint>

namespace brenvik {

// Replaces the picture's pixels in place: loadPlanes, forwardColourMatrix
// with post-offset (0, 128, 128), smoothPlanes over width x height,
// inverseColourMatrix with pre-offset (0, -128, -128), storePlanes (rounded
// and clamped to 0..255). The depth comes from pictureHeaders: 24-bit
// pictures, and 32-bit ones whose fourth byte is left as it was; other
// depths, and a negative or too large width or height, are refused through
// reportFailure before any pixel changes. Row fill bytes are not touched.
void smoothPicture(std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
