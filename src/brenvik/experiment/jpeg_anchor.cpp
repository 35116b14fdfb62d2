/*
 * Measures how JPEG does on one picture: codes and decodes it through the shared anchor code, then
 * reports the size, the times and three PSNR values of the decoded pixels against the source.
 */
#include <brenvik/experiment/jpeg_anchor.h>

#include <brenvik/experiment/anchors.h>
#include <brenvik/failure.h>
#include <brenvik/quality/picture_comparison.h>

namespace brenvik {

bool jpegAnchorAvailable() { return anchorAvailable(AnchorCodec::jpeg); }

JpegMeasures measureJpeg(const std::uint8_t* pixels, int width, int height, int bitCount, int quality) {
  if (bitCount != 24 && bitCount != 32) reportFailure("only 24-bit and 32-bit pictures can be coded");
  if (quality < 1 || quality > 100) reportFailure("JPEG quality out of range");
  // An empty picture is refused as well, before the codec runs.
  if (width <= 0 || height <= 0) reportFailure("picture dimensions out of range");
  const AnchorCoding coding = codeWithAnchor(AnchorCodec::jpeg, quality, pixels, width, height, bitCount);
  JpegMeasures m;
  // Widened before multiplying: 70000 by 70000 is 4900000000, too large for a 32-bit int.
  m.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  m.bytes = coding.file.size();
  const std::array<Extended, 3> psnr =
      comparePicturePsnrAtDepth(pixels, coding.decoded.data(), width, height, bitCount);
  for (int k = 0; k < 3; ++k) m.psnr[k] = static_cast<double>(psnr[k]);
  m.encodeSeconds = coding.encodeSeconds;
  m.decodeSeconds = coding.decodeSeconds;
  return m;
}

}  // namespace brenvik
