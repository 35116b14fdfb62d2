// The anchors of the experiments: other codecs through the field's own
// libraries, each coding a BMP pixel array in memory into the whole file it
// writes, and decoding that file back through the same library; the
// measuring is the caller's (rate_distortion.h), so that every curve is
// measured by the same code.
//
//   jpeg       libjpeg, baseline, the standard Huffman tables, 4:4:4,
//              quality 1..100 (the library's scaled tables)
//   jpeg-opt   the same with optimised Huffman tables
//   jpeg-prog  progressive (the library's default scan script), optimised
//   jpeg-flat  one flat quantization table per component, every entry the
//              setting (a step 1..255), optimised Huffman tables, 4:4:4
//   webp       libwebp, lossy, quality 0..100 (always 4:2:0: the lossy
//              format has no other)
//   avif       libavif with libaom, 4:4:4, 8 bits, speed 6, the quantizer
//              0..63 for colour (min = max), alpha left out
//   jxl        libjxl, VarDCT at distance 0.1..25 (Butteraugli distance),
//              effort 7
//
// An anchor whose library was not found at build time is unavailable:
// anchorAvailable() is false and anchorUnavailableReason() says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brenvik {

enum class AnchorCodec { jpeg, jpegOpt, jpegProg, jpegFlat, webp, avif, jxl };

// Every anchor, in the order above.
std::vector<AnchorCodec> anchorCodecs();
const char* anchorName(AnchorCodec codec);
bool anchorNamed(const std::string& name, AnchorCodec& codec);

bool anchorAvailable(AnchorCodec codec);
// "built without libwebp" and the like; "" when available.
std::string anchorUnavailableReason(AnchorCodec codec);

// The name of the setting ("quality", "step", "quantizer", "distance"), its
// default sweep (at least ten points, covering brenvik's PSNR range at
// steps 0.5-64 on photographs), and "" when `value` is a valid setting,
// else the range it must lie in.
const char* anchorSettingName(AnchorCodec codec);
std::vector<double> defaultAnchorSettings(AnchorCodec codec);
std::string checkAnchorSetting(AnchorCodec codec, double value);

struct AnchorCoding {
  std::vector<std::uint8_t> file;     // the whole file the library writes
  std::vector<std::uint8_t> decoded;  // the file decoded, laid out as the input
  double encodeSeconds = 0;
  double decodeSeconds = 0;
};

// Codes the pixel array (24 or 32 bits, rows of the depth's row stride in
// the array's order, bottom-up as a BMP stores them: the library is given
// the picture top row first) at `setting`, and decodes the file. Failures
// (the library's own, an unavailable anchor, a setting out of range) go
// through the failure path with the library's text.
AnchorCoding codeWithAnchor(AnchorCodec codec, double setting, const std::uint8_t* pixels, int width, int height,
                            int bitCount);

}  // namespace brenvik
