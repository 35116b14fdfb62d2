#include <brenvik/transform/quantizer.h>

#include <brenvik/extended.h>
#include <brenvik/kernel_path.h>
#include <brenvik/transform/detail/quantizer_fast.h>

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

// The quantizer's one plain step in each direction.
float quantizedSample(Extended reciprocal, float x) { return static_cast<float>(reciprocal * x); }
float dequantizedSample(float step, float x) { return static_cast<float>(static_cast<Extended>(x) * step); }

}  // namespace

void quantizePlanes(PlaneSet& planeSet, int componentCount) {
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount, quantStep)) return;
  const Extended reciprocal = 1.0L / quantStep;
  scalePlanes(planeSet, componentCount, [reciprocal](float x) { return quantizedSample(reciprocal, x); });
}

void dequantizePlanes(PlaneSet& planeSet, int componentCount) {
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount, quantStep)) return;
  scalePlanes(planeSet, componentCount, [](float x) { return dequantizedSample(quantStep, x); });
}

// A step equal to quantStep runs quantizePlanes itself, so that its results
// are those of the described entries to the bit.
void quantizePlanesByStep(PlaneSet& planeSet, int componentCount, float step) {
  if (step == quantStep) return quantizePlanes(planeSet, componentCount);
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount, step)) return;
  const Extended reciprocal = 1.0L / step;
  scalePlanes(planeSet, componentCount, [reciprocal](float x) { return quantizedSample(reciprocal, x); });
}

void dequantizePlanesByStep(PlaneSet& planeSet, int componentCount, float step) {
  if (step == quantStep) return dequantizePlanes(planeSet, componentCount);
  if (fastKernelsUsable() && unitStepQuantizerFast(planeSet, componentCount, step)) return;
  scalePlanes(planeSet, componentCount, [step](float x) { return dequantizedSample(step, x); });
}

}  // namespace brenvik
