// Built instead of the fast kernels when BRENVIK_FAST_KERNELS is OFF. There
// fastKernelsUsable() is a constant false, so no operation calls a kernel;
// these definitions only give an unoptimised build, which keeps the dead
// calls, something to link to. Each declines, which sends its caller to the
// plain code.
#include <brenvik/codec/detail/picture_codec_fast.h>
#include <brenvik/codestream/detail/code_word_scan_fast.h>
#include <brenvik/codestream/detail/coefficient_stream_fast.h>
#include <brenvik/colour/detail/colour_transform_fast.h>
#include <brenvik/filters/detail/pixel_smoothing_fast.h>
#include <brenvik/filters/detail/plane_smoothing_fast.h>
#include <brenvik/planes/detail/plane_set_fast.h>
#include <brenvik/quality/detail/psnr_fast.h>
#include <brenvik/transform/detail/block_transform_fast.h>
#include <brenvik/transform/detail/quantizer_fast.h>

namespace brenvik {

// The signatures must match the headers' declarations exactly: a different parameter type would
// define a new overload and leave the declared function without a definition.
bool loadPlanesFast(const std::uint8_t*, std::ptrdiff_t, PlaneSet&, int, int) { return false; }
// loadPixelRow and storePixelRow go on to their sample-by-sample loops after this false, so the
// row and the three float arrays must be untouched, as they are here.
bool loadPixelRowFast(const std::uint8_t*, int, float*, float*, float*, int) { return false; }
bool storePixelRowFast(std::uint8_t*, int, const float*, const float*, const float*, int) { return false; }
bool storePlanesFast(std::uint8_t*, std::ptrdiff_t, const PlaneSet&, int, int) { return false; }
bool colourTransformPlanesFast(std::array<Plane, 3>&, int, int, const float*, const float*, const float*) {
  return false;
}
bool transformBlocksFast(std::array<Plane, 3>&, const std::array<int, 3>&, const std::array<int, 3>&, int,
                         const BlockMatrix&) {
  return false;
}
bool writeCoefficientsFast(int, PlaneSet&, int) { return false; }
// This overload and the next are separate symbols to the linker, so each needs its own definition.
bool readCoefficientsFast(int, PlaneSet&, int) { return false; }
bool readCoefficientsFast(CodeBuffer&, const CodeRefill&, PlaneSet&, int) { return false; }
// An array parameter is really a pointer: the 8 in the brackets documents the expected count and
// is not checked.
bool appendRowCodeWordsFast(const float*, int, std::uint8_t* [8]) { return false; }
// The vector keeps its size and contents, so the plain code starts from what the caller passed in.
bool parseRowCodeWordsFast(const std::uint8_t* [8], const std::uint8_t*, int, float*, std::vector<float>&) {
  return false;
}
bool scanCodeWordsFast(CodeWordScan&, std::size_t, std::size_t) { return false; }
// The result behind the last pointer is not written, so its value means nothing after a false.
bool countWordEndsFast(const std::uint8_t*, std::size_t, std::size_t*) { return false; }
bool encodePictureFast(int, const std::uint8_t*, int, int) { return false; }
bool unitStepQuantizerFast(PlaneSet&, int, float) { return false; }
bool smoothPixelArrayFast(std::uint8_t*, int, int) { return false; }
bool smoothPlanesFast(std::array<Plane, 3>&, int, int) { return false; }
bool smoothBlockEdgesFast(std::array<Plane, 3>&, int, int, int, int) { return false; }
bool smoothBlockEdgeRowsFast(Plane&, int, int) { return false; }
// The const applies to the six row pointers, not to the samples, which a kernel may write;
// dropping it would change the function's type.
bool smoothBlockEdgeBoundaryFast(float* const[6], int, bool, bool) { return false; }
// The Extended results stay as the caller left them; they may be read only once the plain code has
// filled them.
bool psnrValuesFast(const std::array<Plane, 3>&, const std::array<Plane, 3>&, const std::array<int, 3>&,
                    const std::array<int, 3>&, int, std::array<Extended, 3>&) {
  return false;
}

}  // namespace brenvik
