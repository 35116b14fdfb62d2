// One coding with the jpeg anchor (anchors.h: libjpeg, baseline, the
// standard Huffman tables, 4:4:4, like the engine's coder), in memory,
// measured with the same PSNR code (comparePicturePsnrAtDepth) on the decoded
// JPEG. Without libjpeg at build time jpegAnchorAvailable() is false and
// measureJpeg fails.
#pragma once

#include <array>
#include <cstdint>

namespace brenvik {

struct JpegMeasures {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;  // the whole JPEG file
  std::array<double, 3> psnr{};
  double encodeSeconds = 0;
  double decodeSeconds = 0;
};

bool jpegAnchorAvailable();

// Compresses the BMP pixel array (24 or 32 bits, rows in the array's order,
// bottom-up as the BMP stores them) at `quality` (1..100) and decodes it
// back. Failures of the library go through the failure path with its text.
JpegMeasures measureJpeg(const std::uint8_t* pixels, int width, int height, int bitCount, int quality);

}  // namespace brenvik
