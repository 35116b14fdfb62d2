#include <brenvik/codec/quantizer.h>

#include <brenvik/codec/quantizer_fast.h>
#include <brenvik/extended.h>
#include <brenvik/kernel_path.h>

namespace brenvik {

const float quantStep = 1.0f;

namespace {

// Applies `scaled` to every sample of each plane's padded area. Every sample
// is treated on its own, so the walk order (row by row here) does not matter.
template <typename Scale>
void scalePlanes(PlaneSet& planeSet, int componentCount, Scale scaled) {
  const int count = componentCount < 3 ? componentCount : 3;
  for (int p = 0; p < count; ++p) {
    Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int r = 0; r < ph; ++r)
      for (int c = 0; c < pw; ++c) plane[r][c] = scaled(plane[r][c]);
  }
}

}  // namespace

void quantizePlanes(PlaneSet& planeSet, int componentCount) {
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount)) return;
  const Extended reciprocal = 1.0L / quantStep;
  scalePlanes(planeSet, componentCount, [reciprocal](float x) { return static_cast<float>(reciprocal * x); });
}

void dequantizePlanes(PlaneSet& planeSet, int componentCount) {
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount)) return;
  scalePlanes(planeSet, componentCount,
              [](float x) { return static_cast<float>(static_cast<Extended>(x) * quantStep); });
}

}  // namespace brenvik
