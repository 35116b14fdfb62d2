#include <brenvik/filters/plane_smoothing.h>

#include <brenvik/extended.h>
#include <brenvik/failure.h>
#include <brenvik/filters/detail/plane_smoothing_fast.h>
#include <brenvik/filters/detail/plane_smoothing_steps.h>
#include <brenvik/kernel_path.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <vector>

namespace brenvik {

const float edgeThreshold = 20.0f;

namespace {

constexpr float threePointScale = 0.25f;

// ((2 s[i] + s[i-1]) + s[i+1]) * 0.25 in extended precision, rounded once.
float threePointCandidate(const float* s) {
  Extended sum = 2.0L * s[0];
  sum = sum + s[-1];
  sum = sum + s[1];
  return static_cast<float>(sum * threePointScale);
}

// The three-point form of the rule compares the difference truncated toward
// zero to a whole number; this decides the same as applyLimited.
void applyLimitedTruncated(float& sample, float candidate) {
  const Extended difference = std::trunc(static_cast<Extended>(candidate) - sample);
  if (std::fabs(difference) < edgeThreshold) sample = candidate;
}

// Five-point limited smoothing of positions first, first + 8, ... below
// count - 2: all candidates first, then the rule at each.
void smoothPositions(float* line, int count, int first, std::vector<float>& candidates) {
  for (int i = first; i < count - 2; i += 8) candidates[i] = fivePointCandidate(line + i);
  for (int i = first; i < count - 2; i += 8) applyLimited(line[i], candidates[i]);
}

void blurPositions(float* line, int count, int first, std::vector<float>& candidates) {
  for (int i = first; i < count - 1; i += 8) candidates[i] = threePointCandidate(line + i);
  for (int i = first; i < count - 1; i += 8) applyLimitedTruncated(line[i], candidates[i]);
}

// Runs `lineFilter` over every row, then every column, of planes
// firstPlane .. endPlane - 1 through work lines with `margin` zero cells at
// each end. The work lines are made once per call; nothing writes their
// margins, so windows past the end of a line see zeros. Only the
// width x height area is read and changed.
template <typename LineFilter>
void filterPlanes(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane, int margin,
                  LineFilter lineFilter) {
  if (width <= 0 || height <= 0) return;
  std::vector<float> rowLine(static_cast<size_t>(width + 2 * margin), 0.0f);
  std::vector<float> columnLine(static_cast<size_t>(height + 2 * margin), 0.0f);
  for (int p = firstPlane; p < endPlane; ++p) {
    Plane& plane = planes[p];
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) rowLine[x + margin] = plane[y][x];
      lineFilter(rowLine.data(), width + 2 * margin);
      for (int x = 0; x < width; ++x) plane[y][x] = rowLine[x + margin];
    }
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) columnLine[y + margin] = plane[y][x];
      lineFilter(columnLine.data(), height + 2 * margin);
      for (int y = 0; y < height; ++y) plane[y][x] = columnLine[y + margin];
    }
  }
}

}  // namespace

void smoothLine(float* line, int count) {
  if (count <= 4) return;
  std::vector<float> candidates(static_cast<size_t>(count));
  for (int i = 2; i < count - 2; ++i) candidates[i] = fivePointCandidate(line + i);
  for (int i = 2; i < count - 2; ++i) applyLimited(line[i], candidates[i]);
}

void smoothPlanes(std::array<Plane, 3>& planes, int width, int height) try {
  if (width <= 0 || height <= 0) return;
  if (fastKernelsUsable() && smoothPlanesFast(planes, width, height)) return;
  filterPlanes(planes, width, height, 0, 3, 2, smoothLine);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void smoothLineBlockEdges(float* line, int count) {
  if (count <= 4) return;
  std::vector<float> candidates(static_cast<size_t>(count));
  // Pass A: the first sample of every block (positions 2, 10, ...); pass B
  // the last (9, 17, ...), whose window holds pass A's new values.
  smoothPositions(line, count, 2, candidates);
  smoothPositions(line, count, 9, candidates);
}

void smoothBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane) try {
  assert(firstPlane >= 0 && endPlane <= 3);
  if (width <= 0 || height <= 0) return;
  if (fastKernelsUsable() && smoothBlockEdgesFast(planes, width, height, firstPlane, endPlane)) return;
  filterPlanes(planes, width, height, firstPlane, endPlane, 2, smoothLineBlockEdges);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void smoothBlockEdgeRows(Plane& strip, int width, int rows) try {
  if (fastKernelsUsable() && smoothBlockEdgeRowsFast(strip, width, rows)) return;
  // Each row through a work line with two zero cells at each end, as
  // smoothBlockEdges' row pass.
  std::vector<float> line(static_cast<size_t>(width + 4), 0.0f);
  for (int y = 0; y < rows; ++y) {
    float* row = strip[static_cast<size_t>(y)].data();
    std::copy(row, row + width, line.begin() + 2);
    smoothLineBlockEdges(line.data(), width + 4);
    std::copy(line.begin() + 2, line.begin() + 2 + width, row);
  }
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void smoothBlockEdgeBoundary(float* const window[6], int width, bool passA, bool passB) {
  if (fastKernelsUsable() && smoothBlockEdgeBoundaryFast(window, width, passA, passB)) return;
  const auto at = [window](int k, int x) { return window[k] ? window[k][x] : 0.0f; };
  // A column's pass A at the block's first row, then pass B at the last row
  // above, which sees pass A's new value.
  if (passA)
    for (int x = 0; x < width; ++x) window[3][x] = smoothedSample(at(1, x), at(2, x), at(3, x), at(4, x), at(5, x));
  if (passB)
    for (int x = 0; x < width; ++x) window[2][x] = smoothedSample(at(0, x), at(1, x), at(2, x), at(3, x), at(4, x));
}

void smoothInnerBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane) {
  // Works in the plane itself: the windows at the last boundary reach up to
  // two samples into the padding (x + 2 < paddedSize(width) for x < width).
  for (int p = firstPlane; p < endPlane; ++p) {
    Plane& plane = planes[p];
    for (int x = 8; x < width; x += 8)
      for (int y = 0; y < height; ++y) {
        float* row = plane[y].data();
        applyLimited(row[x], fivePointCandidate(row + x));
        applyLimited(row[x - 1], fivePointCandidate(row + x - 1));
      }
    for (int y = 8; y < height; y += 8)
      for (int x = 0; x < width; ++x) {
        applyLimited(plane[y][x], fivePointCandidate(plane[y - 2][x], plane[y - 1][x], plane[y][x], plane[y + 1][x],
                                                     plane[y + 2][x]));
        applyLimited(plane[y - 1][x], fivePointCandidate(plane[y - 3][x], plane[y - 2][x], plane[y - 1][x], plane[y][x],
                                                         plane[y + 1][x]));
      }
  }
}

void blurLine(float* line, int count) {
  if (count <= 2) return;
  std::vector<float> candidates(static_cast<size_t>(count));
  for (int i = 1; i < count - 1; ++i) candidates[i] = threePointCandidate(line + i);
  for (int i = 1; i < count - 1; ++i) line[i] = candidates[i];
}

void blurLineBlockEdges(float* line, int count) {
  if (count <= 2) return;
  std::vector<float> candidates(static_cast<size_t>(count));
  blurPositions(line, count, 1, candidates);
  blurPositions(line, count, 8, candidates);
}

void blurBlockEdges(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane) try {
  filterPlanes(planes, width, height, firstPlane, endPlane, 1, blurLineBlockEdges);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void blurPlanes(std::array<Plane, 3>& planes, int width, int height, int firstPlane, int endPlane) try {
  filterPlanes(planes, width, height, firstPlane, endPlane, 1, blurLine);
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
