// The fast quantizer (see kernel_path.h), called only on a usable fast path.
#pragma once

#include <brenvik/planes/plane_set.h>

namespace brenvik {

// Either quantizer direction with the step 1, where both are the identity:
// returns true, having left the planes as they are. Returns false for any
// other step; the caller then runs the plain path.
bool unitStepQuantizerFast(PlaneSet& planeSet, int componentCount, float step);

}  // namespace brenvik
