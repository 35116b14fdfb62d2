// Comparison of two pictures of the same size by the PSNR of their Y, Cb + 128
// and Cr + 128 components. Both pixel arrays are PixelArrays as loadPlanes
// reads them (rows of rowStride(width) bytes), with the depth taken from
// pictureHeaders; they are only read.
#pragma once

#include <brenvik/extended.h>

#include <array>
#include <cstdint>

namespace brenvik {

// Loads both pictures into plane sets (first, then second), takes each to
// Y, Cb + 128, Cr + 128 with forwardColourMatrix and post-offset
// (0, 128, 128), and returns psnrValues of the two for three components.
// Works on 24-bit pictures and on 32-bit ones, whose fourth byte is never
// read; other depths, and a negative or too large width or height, are
// refused through reportFailure before anything is computed. A width or
// height of 0 gives +infinity for all three.
std::array<Extended, 3> comparePicturePsnr(const std::uint8_t* first, const std::uint8_t* second, int width,
                                           int height);

// The same for pictures of `bitCount` bits (24 or 32), which is not read from
// pictureHeaders: rows of that depth's row stride.
std::array<Extended, 3> comparePicturePsnrAtDepth(const std::uint8_t* first, const std::uint8_t* second, int width,
                                                  int height, int bitCount);

// Prints the line of comparePicturePsnr as printPsnr prints it:
// "PSNR(0)=... PSNR(1)=... PSNR(2)=... \n".
void comparePictures(const std::uint8_t* first, const std::uint8_t* second, int width, int height);

}  // namespace brenvik
