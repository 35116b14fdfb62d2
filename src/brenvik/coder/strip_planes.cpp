#include <brenvik/coder/strip_planes.h>

#include <brenvik/kernel_path.h>
#include <brenvik/planes/plane_set_fast.h>

#include <algorithm>
#include <utility>

namespace brenvik {

PictureLayout pictureLayout(int width, int height, int bitCount) {
  PictureLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bytesPerPixel = bitCount / 8;
  layout.stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
  layout.blocksAcross = paddedSize(width) / 8;
  layout.rowsOfBlocks = paddedSize(height) / 8;
  return layout;
}

void makeStrip(PlaneSet& strip, int width, int rows) {
  const std::size_t pw = static_cast<std::size_t>(paddedSize(width));
  for (Plane& plane : strip.planes) {
    plane.resize(static_cast<std::size_t>(paddedSize(rows)));
    for (PlaneRow& row : plane) row.resize(pw);
  }
  strip.planeWidths = {width, width, width};
  strip.planeHeights = {rows, rows, rows};
}

void loadStrip(const std::uint8_t* pixels, const PictureLayout& layout, int strip, PlaneSet& into) {
  const int live = layout.liveRows(strip);
  const int width = layout.width;
  const int step = layout.bytesPerPixel;
  // loadPlanes' rows: byte p of each pixel, exactly as a float, then the
  // last column repeated into the right extension.
  const bool fast = BRENVIK_FAST_KERNELS && step == 3 && fastKernelsUsable();
  for (int r = 0; r < live; ++r) {
    const std::uint8_t* row = pixels + (static_cast<std::size_t>(8 * strip + r)) * layout.stride;
    const std::size_t at = static_cast<std::size_t>(r);
#if BRENVIK_FAST_KERNELS
    if (fast)
      loadPixelRowFast(row, into.planes[0][at].data(), into.planes[1][at].data(), into.planes[2][at].data(), width);
#endif
    for (int p = 0; p < 3; ++p) {
      PlaneRow& samples = into.planes[p][at];
      if (!fast)
        for (int c = 0; c < width; ++c) samples[static_cast<std::size_t>(c)] = static_cast<float>(row[c * step + p]);
      if (width > 0) std::fill(samples.begin() + width, samples.end(), samples[static_cast<std::size_t>(width - 1)]);
    }
  }
  // The lower extension: copies of the picture's last row.
  for (int p = 0; p < 3; ++p)
    for (int r = live; r < 8; ++r)
      std::copy(into.planes[p][static_cast<std::size_t>(live - 1)].begin(),
                into.planes[p][static_cast<std::size_t>(live - 1)].end(),
                into.planes[p][static_cast<std::size_t>(r)].begin());
}

void storeStrip(PlaneSet& strip, int rows, const PictureLayout& layout, std::uint8_t* firstRow) {
  const bool fast = BRENVIK_FAST_KERNELS && layout.bytesPerPixel == 3 && fastKernelsUsable();
  const int step = layout.bytesPerPixel;
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = firstRow + static_cast<std::size_t>(r) * layout.stride;
    const std::size_t at = static_cast<std::size_t>(r);
#if BRENVIK_FAST_KERNELS
    if (fast) {
      storePixelRowFast(row, strip.planes[0][at].data(), strip.planes[1][at].data(), strip.planes[2][at].data(),
                        layout.width);
      continue;
    }
#endif
    for (int p = 0; p < 3; ++p) {
      const float* samples = strip.planes[p][at].data();
      for (int c = 0; c < layout.width; ++c) row[c * step + p] = roundSampleToByte(samples[c]);
    }
  }
}

}  // namespace brenvik
