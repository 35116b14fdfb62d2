// Smoothing of a PixelArray in the byte domain, without planes: the
// five-point kernel (-6, 24, 34, 24, -6) / 70 in 32-bit integer arithmetic,
// rounded to nearest (halves up) and clamped to 0..255, with no limit on the
// change. Each colour byte is filtered on its own, first along every row, then
// along every column of what the row pass left.
#pragma once

#include <cstdint>

namespace brenvik {

// Smooths bytes 0, 1 and 2 of every pixel of a width x height picture in
// place. The depth comes from pictureHeaders: 24-bit pictures, and 32-bit ones
// whose fourth byte is left as it is (the walk steps by the pixel size, so the
// colour bytes of neighbouring pixels never mix). Any other depth is refused
// through reportFailure before a byte is touched. Rows are rowStride(width)
// bytes; their fill bytes are neither read nor written. Samples beyond the
// ends of a row or column count as 0, also in lines shorter than five pixels.
// A width or height of 0 or less leaves the picture as it is.
void smoothPixelArray(std::uint8_t* pixels, int width, int height);

}  // namespace brenvik
