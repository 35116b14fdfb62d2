/*
 * Applies an 8x8 matrix in place to the blocks of up to three planes, along rows and then along
 * columns. The fast kernel is tried first; when it declines it has changed no sample, so the plain
 * loops still start from the original input.
 */
#include <brenvik/transform/block_transform.h>

#include <brenvik/kernel_path.h>
#include <brenvik/transform/detail/block_transform_fast.h>

#include <cassert>

namespace brenvik {

void transformRun8(float* run, const BlockMatrix& matrix) {
  // multiplyMatrix8 forbids overlap: writing straight into run would destroy inputs that later
  // outputs still need.
  float t[8];
  multiplyMatrix8(matrix, run, t);
  for (int i = 0; i < 8; ++i) run[i] = t[i];
}

void transformBlocks(std::array<Plane, 3>& planes, const std::array<int, 3>& planeWidths,
                     const std::array<int, 3>& planeHeights, int count, const BlockMatrix& matrix) {
  assert(count >= 0 && count <= 3);
  if (fastKernelsUsable() && transformBlocksFast(planes, planeWidths, planeHeights, count, matrix)) return;
  std::array<int, 3> pw;
  std::array<int, 3> ph;
  for (int k = 0; k < 3; ++k) {
    pw[k] = paddedSize(planeWidths[k]);
    ph[k] = paddedSize(planeHeights[k]);
  }
  for (int k = 0; k < count; ++k) {
    Plane& plane = planes[k];
    for (int r = 0; r < ph[k]; ++r)
      for (int c = 0; c < pw[k]; c += 8) transformRun8(plane[r].data() + c, matrix);
    float run[8];
    for (int c = 0; c < pw[k]; ++c)
      for (int r = 0; r < ph[k]; r += 8) {
        // A column's samples lie in eight separate rows, so they are gathered into one contiguous
        // run first.
        for (int i = 0; i < 8; ++i) run[i] = plane[r + i][c];
        transformRun8(run, matrix);
        for (int i = 0; i < 8; ++i) plane[r + i][c] = run[i];
      }
  }
}

}  // namespace brenvik
