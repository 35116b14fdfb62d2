#include <brenvik/filters/pixel_smoothing.h>

#include <brenvik/failure.h>
#include <brenvik/filters/detail/pixel_smoothing_fast.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/kernel_path.h>

#include <cstddef>
#include <new>
#include <vector>

namespace brenvik {

namespace {

// Filters one colour byte along a line of `count` bytes that lie `step` bytes
// apart. Every value is computed from the unchanged line into `filtered`
// before any byte is written back.
void smoothByteLine(std::uint8_t* line, std::ptrdiff_t step, int count, std::vector<std::int32_t>& filtered) {
  auto sample = [&](int k) -> std::int32_t { return k < 0 || k >= count ? 0 : line[k * step]; };
  for (int k = 0; k < count; ++k) {
    filtered[k] =
        (-6 * sample(k - 2) + 24 * sample(k - 1) + 34 * sample(k) + 24 * sample(k + 1) - 6 * sample(k + 2) + 35) / 70;
  }
  for (int k = 0; k < count; ++k) {
    const std::int32_t t = filtered[k];
    line[k * step] = static_cast<std::uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
  }
}

}  // namespace

void smoothPixelArray(std::uint8_t* pixels, int width, int height) try {
  const int bitCount = pictureHeaders.infoHeader.biBitCount;
  if (bitCount != 24 && bitCount != 32) reportFailure("smoothPixelArray needs a 24- or 32-bit picture");
  if (width <= 0 || height <= 0) return;
  // rowStride works on a 32-bit bit count; a wider row would wrap it.
  if (static_cast<std::int64_t>(width) * bitCount > 0xFFFFFFFFll - 31)
    reportFailure("smoothPixelArray: picture too wide");
  if (fastKernelsUsable() && smoothPixelArrayFast(pixels, width, height)) return;

  const std::ptrdiff_t stride = rowStride(width);
  const std::ptrdiff_t pixelStep = bitCount / 8;
  std::vector<std::int32_t> rowBuffer(width);
  std::vector<std::int32_t> columnBuffer(height);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < height; ++r) smoothByteLine(pixels + r * stride + c, pixelStep, width, rowBuffer);
    for (int x = 0; x < width; ++x) smoothByteLine(pixels + x * pixelStep + c, stride, height, columnBuffer);
  }
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
