/*
 * Moves samples between interleaved pixel bytes and separate float planes, in whole pictures or
 * single rows. Each operation first offers the work to its fast kernel and runs the scalar loops
 * only when that declines, so both must give the same bits. Loading also fills the block
 * extension, which storing ignores, and every scalar store goes through roundSampleToByte.
 */
#include <brenvik/planes/plane_set.h>

#include <brenvik/failure.h>
#include <brenvik/frontend/picture_headers.h>
#include <brenvik/kernel_path.h>
#include <brenvik/planes/detail/plane_set_fast.h>

#include <cassert>
#include <cmath>
#include <new>

namespace brenvik {

void loadPlanes(const std::uint8_t* pixels, PlaneSet& planeSet, int width, int componentCount) {
  loadPlanes(pixels, rowStride(width), planeSet, width, componentCount);
}

void loadPlanes(const std::uint8_t* pixels, std::ptrdiff_t stride, PlaneSet& planeSet, int width,
                int componentCount) try {
  // With componentCount 4 three planes are made and the fourth byte is skipped; with 1 only plane
  // 0 is made.
  const int count = componentCount < 3 ? componentCount : 3;
  // Rows are sized from planeWidths but filled up to width, so the two must agree for the copy to
  // stay inside its row.
  for (int p = 0; p < count; ++p)
    assert(planeSet.planeHeights[p] >= 0 && planeSet.planeWidths[p] >= 0 && planeSet.planeWidths[p] == width);
  if (fastKernelsUsable() && loadPlanesFast(pixels, stride, planeSet, width, componentCount)) return;
  for (int p = 0; p < count; ++p) {
    const int h = planeSet.planeHeights[p];
    const int w = planeSet.planeWidths[p];
    const int ph = paddedSize(h);
    const int pw = paddedSize(w);
    Plane& plane = planeSet.planes[p];
    // The old rows are discarded, so pointers into them from an earlier load no longer hold.
    plane.assign(ph, PlaneRow{});
    for (int r = 0; r < ph; ++r) plane[r].assign(pw, 0.0f);
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* row = pixels + r * stride;
      for (int c = 0; c < width; ++c) plane[r][c] = static_cast<float>(row[c * componentCount + p]);
    }
    // An empty plane is safe to pass through these loops: a size of 0 pads to 0, so index w - 1 or
    // h - 1 is never formed.
    for (int r = 0; r < h; ++r)
      for (int c = w; c < pw; ++c) plane[r][c] = plane[r][w - 1];
    for (int c = 0; c < w; ++c)
      for (int r = h; r < ph; ++r) plane[r][c] = plane[h - 1][c];
    // For a 10 by 5 plane padded to 16 by 8, this fills columns 10..15 of rows 5..7 from the
    // sample at row 4, column 9.
    for (int c = w; c < pw; ++c)
      for (int r = h; r < ph; ++r) plane[r][c] = plane[h - 1][w - 1];
  }
} catch (const std::bad_alloc&) {
  // The handler covers the fast kernel's allocations too; planeSet may be partly filled when
  // control arrives here.
  reportOutOfMemory();
}

std::uint8_t roundSampleToByte(float x) {
  // x + 0.5 in double is exact for every float, so the floor is the nearest
  // integer with halves going up. Not-a-number stores 0, and the clamp is
  // decided on the double, so no value outside the int range is converted.
  const double rounded = std::floor(static_cast<double>(x) + 0.5);
  // Written as a negated test because every comparison with not-a-number is false, which sends it
  // to 0 here. A sample of 2.5 gives 3, and -0.3 gives 0.
  if (!(rounded > 0.0)) return 0;
  if (rounded > 255.0) return 255;
  return static_cast<std::uint8_t>(rounded);
}

void storePlanes(std::uint8_t* pixels, const PlaneSet& planeSet, int width, int componentCount) {
  storePlanes(pixels, rowStride(width), planeSet, width, componentCount);
}

void storePlanes(std::uint8_t* pixels, std::ptrdiff_t stride, const PlaneSet& planeSet, int width, int componentCount) {
  if (fastKernelsUsable() && storePlanesFast(pixels, stride, planeSet, width, componentCount)) return;
  const int count = componentCount < 3 ? componentCount : 3;
  for (int p = 0; p < count; ++p) {
    const Plane& plane = planeSet.planes[p];
    // The bounds come from the plane set; width matters only to the kernel above.
    for (int r = 0; r < planeSet.planeHeights[p]; ++r) {
      std::uint8_t* row = pixels + r * stride;
      for (int c = 0; c < planeSet.planeWidths[p]; ++c) row[c * componentCount + p] = roundSampleToByte(plane[r][c]);
    }
  }
}

void loadPixelRow(const std::uint8_t* row, int componentCount, float* b, float* g, float* r, int width) {
  if (fastKernelsUsable() && loadPixelRowFast(row, componentCount, b, g, r, width)) return;
  float* const samples[3] = {b, g, r};
  // Three bytes are read from each pixel whatever componentCount is, hence its minimum of 3.
  for (int p = 0; p < 3; ++p)
    for (int c = 0; c < width; ++c) samples[p][c] = static_cast<float>(row[c * componentCount + p]);
}

void storePixelRow(std::uint8_t* row, int componentCount, const float* b, const float* g, const float* r, int width) {
  if (fastKernelsUsable() && storePixelRowFast(row, componentCount, b, g, r, width)) return;
  const float* const samples[3] = {b, g, r};
  // With componentCount 4, pixel 2 gets bytes 8, 9 and 10, and byte 11 keeps its value.
  for (int p = 0; p < 3; ++p)
    for (int c = 0; c < width; ++c) row[c * componentCount + p] = roundSampleToByte(samples[p][c]);
}

}  // namespace brenvik
