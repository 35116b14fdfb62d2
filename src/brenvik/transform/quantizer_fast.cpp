// With quantStep 1 both quantizer directions multiply by exactly 1 in
// extended precision and round to float, which gives back every finite float
// bit for bit (signed zeros and denormals are exact in the x87 format), and
// the infinities and quiet NaNs too. So the fast path leaves the planes as
// they are and writes nothing at all.
//
// Signalling NaNs are outside the contract (the engine assumes finite
// samples; see quantizer.h): the plain step may quiet one (an x87 load does,
// and an unoptimised build performs it) or keep it (an optimising compiler
// folds x * 1 to x), and the fast path keeps it. Either way the result is a
// NaN.
#include <brenvik/transform/detail/quantizer_fast.h>

#include <brenvik/transform/quantizer.h>

namespace brenvik {

bool unitStepQuantizerFast(PlaneSet&, int, float step) { return step == 1.0f; }

}  // namespace brenvik
