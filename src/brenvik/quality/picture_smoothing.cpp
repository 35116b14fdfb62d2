#include <brenvik/quality/picture_smoothing.h>

#include <brenvik/colour/colour_transform.h>
#include <brenvik/failure.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/planes/plane_set.h>

#include <limits>
#include <new>

namespace brenvik {

void smoothPicture(std::uint8_t* pixels, int width, int height) try {
  // Fewer than three bytes a pixel would leave planes unmade that the colour
  // transform needs; a size whose padding or row length wraps would write
  // past the picture.
  const int bitCount = pictureHeaders.infoHeader.biBitCount;
  if (bitCount != 24 && bitCount != 32) reportFailure("smoothPicture needs a 24- or 32-bit picture");
  constexpr int largest = std::numeric_limits<int>::max() - 7;
  if (width < 0 || height < 0 || width > largest || height > largest ||
      static_cast<std::int64_t>(width) * bitCount > 0xFFFFFFFFll - 31)
    reportFailure("smoothPicture: width or height out of range");

  static constexpr float noOffset[3] = {0, 0, 0};
  static constexpr float chromaOffset[3] = {0, 128, 128};
  static constexpr float chromaOffsetRemoved[3] = {0, -128, -128};
  PlaneSet set;
  set.planeWidths.fill(width);
  set.planeHeights.fill(height);
  loadPlanes(pixels, set, width, bytesPerPixel());
  colourTransformPlanes(set.planes, width, height, forwardColourMatrix.data(), noOffset, chromaOffset);
  smoothPlanes(set.planes, width, height);
  colourTransformPlanes(set.planes, width, height, inverseColourMatrix.data(), chromaOffsetRemoved, noOffset);
  storePlanes(pixels, set, width, bytesPerPixel());
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
