// The quantizer between the block transform and the coefficient stream. With
// the step 1.0 both directions leave every sample bit for bit as it was; the
// only rounding of the coefficients is the rounding to integers in the
// coefficient writer.
//
// Samples are finite numbers. Infinities and quiet NaNs also stay as they
// are; a signalling NaN comes out as a NaN, quiet or signalling depending on
// the build (an x87 load of the plain step quiets it, an optimised copy does
// not).
#pragma once

#include <brenvik/planes/plane_set.h>

namespace brenvik {

// The quantizer step shared by both directions.
extern const float quantStep;

// Every sample of the padded area of planes 0 .. componentCount - 1 becomes
// (1 / quantStep) * sample: reciprocal and product in extended precision, the
// product rounded to float. No rounding to integers here.
void quantizePlanes(PlaneSet& planeSet, int componentCount);

// The same walk; every sample becomes sample * quantStep, rounded to float.
void dequantizePlanes(PlaneSet& planeSet, int componentCount);

// The same two walks with a step of the caller's (finite and positive);
// quantizePlanes and dequantizePlanes above are these with quantStep.
void quantizePlanesByStep(PlaneSet& planeSet, int componentCount, float step);
void dequantizePlanesByStep(PlaneSet& planeSet, int componentCount, float step);

}  // namespace brenvik
