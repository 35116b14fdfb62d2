#include <brenvik/filters/component_resampling.h>

#include <brenvik/extended.h>
#include <brenvik/failure.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace brenvik {

namespace {

int resampledPlaneCount(int componentCount) { return std::min(componentCount, 3); }

// The operations write in place through row pointers; a plane without the
// rows and columns they walk would be written out of bounds.
void requireRoom(const Plane& plane, int rows, int columns, const char* failure) {
  if (rows < 0 || columns < 0 || plane.size() < static_cast<std::size_t>(rows)) reportFailure(failure);
  for (int r = 0; r < rows; ++r)
    if (plane[r].size() < static_cast<std::size_t>(columns)) reportFailure(failure);
}

// paddedSize with the range check that keeps (n + 7) from overflowing.
int checkedPaddedSize(int n, const char* failure) {
  if (n < 0 || n > std::numeric_limits<int>::max() - 7) reportFailure(failure);
  return paddedSize(n);
}

}  // namespace

void downsamplePlanes(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths, std::array<int, 3>& planeHeights,
                      int componentCount) {
  constexpr const char* failure = "downsamplePlanes: plane smaller than its padded size";
  const int count = resampledPlaneCount(componentCount);
  for (int i = 1; i < count; ++i)
    requireRoom(planes[i], checkedPaddedSize(planeHeights[i], failure), checkedPaddedSize(planeWidths[i], failure),
                failure);

  for (int i = 1; i < count; ++i) {
    Plane& s = planes[i];
    const int hw = paddedSize(planeWidths[i]) / 2;
    const int hh = paddedSize(planeHeights[i]) / 2;
    // Increasing y and x: row y reads rows 2y and 2y+1 >= y, columns 2x and
    // 2x+1 >= x, none of which has been written yet.
    for (int y = 0; y < hh; ++y) {
      for (int x = 0; x < hw; ++x) {
        const Extended sum = ((static_cast<Extended>(s[2 * y][2 * x]) + s[2 * y + 1][2 * x]) + s[2 * y][2 * x + 1]) +
                             s[2 * y + 1][2 * x + 1];
        s[y][x] = static_cast<float>(sum * 0.25L);
      }
    }

    planeWidths[i] = (planeWidths[i] + 1) / 2;
    planeHeights[i] = (planeHeights[i] + 1) / 2;
    const int w = planeWidths[i];
    const int h = planeHeights[i];
    const int pw = paddedSize(w);
    const int ph = paddedSize(h);
    for (int y = 0; y < h; ++y)
      for (int x = w; x < pw; ++x) s[y][x] = s[y][w - 1];
    for (int x = 0; x < w; ++x)
      for (int y = h; y < ph; ++y) s[y][x] = s[h - 1][x];
    for (int y = h; y < ph; ++y)
      for (int x = w; x < pw; ++x) s[y][x] = s[h - 1][w - 1];
  }
}

void upsamplePlanesByCopy(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths,
                          std::array<int, 3>& planeHeights, int componentCount) {
  constexpr const char* failure = "upsamplePlanesByCopy: plane smaller than the full-size picture";
  const int count = resampledPlaneCount(componentCount);
  const int width = planeWidths[0];
  const int height = planeHeights[0];
  for (int i = 1; i < count; ++i) requireRoom(planes[i], height, width, failure);

  for (int i = 1; i < count; ++i) {
    Plane& s = planes[i];
    // Backwards through the rows and, within a row, the columns: sample
    // (y, x) reads (y / 2, x / 2), which comes no later in this order, so it
    // is read before anything overwrites it. This holds for every size,
    // including a width or height of 1, where the copy runs along a single
    // row or column.
    for (int y = height - 1; y >= 0; --y)
      for (int x = width - 1; x >= 0; --x) s[y][x] = s[y / 2][x / 2];
    planeWidths[i] = width;
    planeHeights[i] = height;
  }
}

void upsamplePlanesByInterpolation(std::array<Plane, 3>& planes, std::array<int, 3>& planeWidths,
                                   std::array<int, 3>& planeHeights, int componentCount) {
  constexpr const char* failure = "upsamplePlanesByInterpolation: plane smaller than the full-size picture";
  const int count = resampledPlaneCount(componentCount);
  const int width = planeWidths[0];
  const int height = planeHeights[0];
  for (int i = 1; i < count; ++i) requireRoom(planes[i], height, width, failure);

  // Half-size samples spread to the even positions: W / 2 of them along a
  // row, except that a single column keeps its one sample.
  const int hw = width == 1 ? 1 : width / 2;
  const int hh = height == 1 ? 1 : height / 2;
  // The filled area: up to the last spread sample in each direction.
  const int fw = 2 * hw - 1;
  const int fh = 2 * hh - 1;

  for (int i = 1; i < count; ++i) {
    planeWidths[i] = width;
    planeHeights[i] = height;
    if (width <= 0 || height <= 0) continue;
    Plane& s = planes[i];
    // Backwards, so that (y, x) is read before (2y, 2x) is written over it.
    for (int y = hh - 1; y >= 0; --y)
      for (int x = hw - 1; x >= 0; --x) s[2 * y][2 * x] = s[y][x];
    // Between two spread samples of an even row.
    for (int y = 0; y < fh; y += 2)
      for (int x = 1; x < fw; x += 2)
        s[y][x] = static_cast<float>((static_cast<Extended>(s[y][x - 1]) + s[y][x + 1]) * 0.5L);
    // Between two even rows, from what the row step left in them. (The odd
    // rows need no row step of their own: this step writes every one of
    // their samples inside the filled area.)
    for (int y = 1; y < fh; y += 2)
      for (int x = 0; x < fw; ++x)
        s[y][x] = static_cast<float>((static_cast<Extended>(s[y - 1][x]) + s[y + 1][x]) * 0.5L);
    // Columns fw .. W-1 and rows fh .. H-1 have nothing to their right or
    // below to average with: they repeat the last filled column, then the
    // last filled row, corner included.
    for (int y = 0; y < fh; ++y)
      for (int x = fw; x < width; ++x) s[y][x] = s[y][fw - 1];
    for (int y = fh; y < height; ++y)
      for (int x = 0; x < width; ++x) s[y][x] = s[fh - 1][x];
  }
}

}  // namespace brenvik
