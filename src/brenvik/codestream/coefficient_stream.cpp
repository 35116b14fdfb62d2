#include <brenvik/codestream/coefficient_stream.h>

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/codestream/coefficient_stream_fast.h>
#include <brenvik/failure.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace brenvik {

namespace {

void checkComponentCount(int componentCount) {
  if (componentCount < 0 || componentCount > 3) reportFailure("at most three components can be coded");
}

// floor(x + 0.5): x + 0.5 is exact in double for every float, so halves go
// up. The range is checked on the double, before any conversion to int.
std::int32_t coefficientOf(float x) {
  const double rounded = std::floor(static_cast<double>(x) + 0.5);
  constexpr double limit = 1073741824.0;  // 2^30
  if (!(std::fabs(rounded) < limit)) reportFailure("coefficient out of range");
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

void writeCoefficients(int file, PlaneSet& planeSet, int componentCount) try {
  if (writeCoefficientsFast(file, planeSet, componentCount)) return;
  checkComponentCount(componentCount);
  for (int p = 0; p < componentCount; ++p) {
    const Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v)
        for (int r = u; r < ph; r += 8)
          for (int c = v; c < pw; c += 8) writeSignedCode(file, coefficientOf(plane[r][c]), "Write error\n");
    flushCodeBuffer(file, "Write Code");
  }
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

void readCoefficients(int file, PlaneSet& planeSet, int componentCount) try {
  if (readCoefficientsFast(file, planeSet, componentCount)) return;
  checkComponentCount(componentCount);
  const int fullHeight = paddedSize(planeSet.planeHeights[0]);
  const int fullWidth = paddedSize(planeSet.planeWidths[0]);
  for (int p = 0; p < componentCount; ++p)
    if (planeSet.planeWidths[p] < 0 || planeSet.planeHeights[p] < 0 ||
        planeSet.planeWidths[p] > planeSet.planeWidths[0] || planeSet.planeHeights[p] > planeSet.planeHeights[0])
      reportFailure("plane sizes do not fit the coded picture");
  for (int p = 0; p < componentCount; ++p) {
    Plane& plane = planeSet.planes[p];
    plane.assign(static_cast<size_t>(fullHeight), PlaneRow{});
    for (PlaneRow& row : plane) row.assign(static_cast<size_t>(fullWidth), 0.0f);
  }
  for (int p = 0; p < componentCount; ++p) {
    Plane& plane = planeSet.planes[p];
    const int ph = paddedSize(planeSet.planeHeights[p]);
    const int pw = paddedSize(planeSet.planeWidths[p]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v)
        for (int r = u; r < ph; r += 8)
          for (int c = v; c < pw; c += 8) {
            std::int32_t value;
            readSignedCode(file, &value, "");
            plane[r][c] = static_cast<float>(value);
          }
  }
} catch (const std::bad_alloc&) {
  reportOutOfMemory();
}

}  // namespace brenvik
