// The fast quantizer (see kernel_path.h). Returns false, having changed
// nothing, when the fast path is not usable; the caller then runs the plain
// path.
#pragma once

#include <brenvik/planes/plane_set.h>

namespace brenvik {

// quantizePlanes and dequantizePlanes with the step 1 (both are then the
// same operation); false for any other step.
bool quantizePlanesFast(PlaneSet& planeSet, int componentCount, float step);

}  // namespace brenvik
