// The BMP writer of brenvik::io: the canonical uncompressed 24-bit form,
// a 14-byte file header, a 40-byte info header, no palette, the pixel array
// at byte 54, rows padded to 4 bytes and stored in the picture's own order
// (a negative biHeight for a top-down picture).
#pragma once

#include <brenvik/io/bmp_reader.h>

#include <cstdint>
#include <vector>

namespace brenvik {

// The whole file. The picture's pixels are rows of bgrRowStride(width) bytes.
std::vector<std::uint8_t> encodeBmp(const BmpPicture& picture);

}  // namespace brenvik
