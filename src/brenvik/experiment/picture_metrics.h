// Measures of two pictures beside the engine's PSNR of Y, Cb and Cr: the
// PSNR over the R, G and B samples as ImageMagick's
// "compare -metric PSNR a b null:" gives it, and the count of differing
// samples. The pictures are 24-bit pixel arrays (B, G, R per pixel) of one
// size and row order, rows `stride` bytes apart; the bytes after a row's
// 3 * width are not looked at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

// 10 log10(255^2 / mse), mse the mean of the squared differences over all
// 3 * width * height samples together (not a mean of the three channels'
// PSNRs), in double; +infinity when no sample differs or there is none.
double rgbPsnr(const std::uint8_t* first, const std::uint8_t* second, int width, int height, std::size_t stride);

// How many of the 3 * width * height samples differ.
std::uint64_t differingSamples(const std::uint8_t* first, const std::uint8_t* second, int width, int height,
                               std::size_t stride);

}  // namespace brenvik
