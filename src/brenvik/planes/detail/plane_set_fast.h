// The AVX2 kernels of loadPlanes and storePlanes for 24-bit pictures (see
// kernel_path.h), called only with valid arguments on a usable fast path.
// Each covers three planes of the picture's size and returns false, having
// changed nothing, for any other plane set; the caller then runs the plain
// path.
#pragma once

#include <brenvik/planes/plane_set.h>

#include <cstddef>
#include <cstdint>

namespace brenvik {

bool loadPlanesFast(const std::uint8_t* pixels, std::ptrdiff_t stride, PlaneSet& planeSet, int width,
                    int componentCount);
// The kernels of loadPixelRow and storePixelRow, for 24-bit rows only
// (false, having changed nothing, for any other pixel size).
bool loadPixelRowFast(const std::uint8_t* row, int componentCount, float* b, float* g, float* r, int width);
bool storePixelRowFast(std::uint8_t* row, int componentCount, const float* b, const float* g, const float* r,
                       int width);

bool storePlanesFast(std::uint8_t* pixels, std::ptrdiff_t stride, const PlaneSet& planeSet, int width,
                     int componentCount);

}  // namespace brenvik
