// With the step 1 both quantizer directions multiply by exactly 1 in
// extended precision and round to float, which gives back every float bit
// for bit: signed zeros, denormals and infinities are exact in the x87
// format, and NaNs keep their bits too, because the compilers treat x * 1 as
// x when signalling NaNs are not asked for (GCC and Clang both compile the
// plain step to a plain copy; the differential test checks this on a
// signalling NaN). So the fast path leaves the planes as they are and
// writes nothing at all.
#include <brenvik/codec/quantizer_fast.h>

#include <brenvik/codec/quantizer.h>
#include <brenvik/kernel_path.h>

namespace brenvik {

bool quantizePlanesFast(PlaneSet&, int, float step) { return step == 1.0f && fastKernelsUsable(); }

}  // namespace brenvik
