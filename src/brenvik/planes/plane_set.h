// Picture planes: a PlaneSet holds up to three planes of 32-bit float
// samples, one per colour component, each extended on the right and at the
// end to whole 8x8 blocks. A plane is an array of row slots, each row a
// separately allocated array of floats; rows stay in the pixel array's row
// order and are never flipped.
//
// A PixelArray is the BMP pixel bytes in memory, rows of rowStride(width)
// bytes in the file's row order; component p of the pixel at row r, column c
// is byte r * rowStride + c * componentCount + p (B, G, R in a 24-bit
// picture). The caller owns it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

using PlaneRow = std::vector<float>;
using Plane = std::vector<PlaneRow>;

struct PlaneSet {
  std::array<Plane, 3> planes;
  std::array<int, 3> planeWidths{};   // unextended width of each plane
  std::array<int, 3> planeHeights{};  // unextended height of each plane
};

// (n + 7) / 8 * 8 in 32-bit arithmetic, the division truncating toward zero.
constexpr int paddedSize(int n) { return (n + 7) / 8 * 8; }

// Makes min(componentCount, 3) planes of paddedSize(planeHeights[p]) rows of
// paddedSize(planeWidths[p]) samples from bytes 0, 1, 2 of each pixel, and
// fills the extension by repeating the last column, the last row and the
// corner sample. componentCount is also the byte distance between pixels.
// Precondition: planeWidths[p] == width for every plane made.
void loadPlanes(const std::uint8_t* pixels, PlaneSet& planeSet, int width, int componentCount);

// Writes min(componentCount, 3) planes back over each plane's unextended
// area: floor(x + 0.5), clamped to 0..255. A sample that is not a number
// stores 0; huge samples clamp by their sign. Other pixel bytes and the row
// fill bytes are left as they were.
void storePlanes(std::uint8_t* pixels, const PlaneSet& planeSet, int width, int componentCount);

// The same two with rows `stride` bytes apart instead of rowStride(width):
// the depth is then not read from pictureHeaders.
void loadPlanes(const std::uint8_t* pixels, std::ptrdiff_t stride, PlaneSet& planeSet, int width, int componentCount);
void storePlanes(std::uint8_t* pixels, std::ptrdiff_t stride, const PlaneSet& planeSet, int width, int componentCount);

// floor(x + 0.5) clamped to 0..255: the byte that storePlanes stores.
std::uint8_t roundSampleToByte(float x);

// The same two for one row of `width` pixels, componentCount (3 or more)
// bytes apart: loadPlanes' samples of bytes 0, 1, 2 of each pixel into b, g
// and r (no extension), and storePlanes' bytes from them. Neither touches
// the row's other bytes.
void loadPixelRow(const std::uint8_t* row, int componentCount, float* b, float* g, float* r, int width);
void storePixelRow(std::uint8_t* row, int componentCount, const float* b, const float* g, const float* r, int width);

}  // namespace brenvik
