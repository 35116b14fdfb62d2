#include <brenvik/quality/picture_comparison.h>

#include <brenvik/colour/colour_transform.h>
#include <brenvik/failure.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/quality/psnr.h>

#include <limits>
#include <new>

namespace brenvik {

namespace {

constexpr int colourComponents = 3;

// The depth and the size, checked before any plane is made: fewer than three
// bytes a pixel would leave planes unmade that the colour transform needs,
// and a size whose padding or row length wraps would read past the pictures.
void checkPictures(int width, int height, int bitCount) {
  if (bitCount != 24 && bitCount != 32) reportFailure("comparePictures needs 24- or 32-bit pictures");
  constexpr int largest = std::numeric_limits<int>::max() - 7;
  if (width < 0 || height < 0 || width > largest || height > largest ||
      static_cast<std::int64_t>(width) * bitCount > 0xFFFFFFFFll - 31)
    reportFailure("comparePictures: width or height out of range");
}

PlaneSet sizedPlaneSet(int width, int height) {
  PlaneSet set;
  set.planeWidths.fill(width);
  set.planeHeights.fill(height);
  return set;
}

}  // namespace

std::array<Extended, 3> comparePicturePsnr(const std::uint8_t* first, const std::uint8_t* second, int width,
                                           int height) {
  return comparePicturePsnrAtDepth(first, second, width, height, pictureHeaders.infoHeader.biBitCount);
}

std::array<Extended, 3> comparePicturePsnrAtDepth(const std::uint8_t* first, const std::uint8_t* second, int width,
                                                  int height, int bitCount) try {
  checkPictures(width, height, bitCount);
  static constexpr float noOffset[3] = {0, 0, 0};
  static constexpr float chromaOffset[3] = {0, 128, 128};
  // rowStride's formula for this depth; checkPictures keeps it in range.
  const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount);
  const std::ptrdiff_t stride = ((bits + 31u) & ~31u) >> 3;
  const int componentCount = bitCount / 8;
  PlaneSet a = sizedPlaneSet(width, height);
  PlaneSet b = sizedPlaneSet(width, height);
  loadPlanes(first, stride, a, width, componentCount);
  loadPlanes(second, stride, b, width, componentCount);
  colourTransformPlanes(a.planes, width, height, forwardColourMatrix.data(), noOffset, chromaOffset);
  colourTransformPlanes(b.planes, width, height, forwardColourMatrix.data(), noOffset, chromaOffset);
  return psnrValues(a.planes, b.planes, a.planeWidths, a.planeHeights, colourComponents);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void comparePictures(const std::uint8_t* first, const std::uint8_t* second, int width, int height) try {
  printPsnrLine(comparePicturePsnr(first, second, width, height), colourComponents);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
