// The BMP writer of brenvik::io: the canonical uncompressed 24-bit form,
// a 14-byte file header, a 40-byte info header, no palette, the pixel array
// at byte 54, rows padded to 4 bytes and stored in the picture's own order
// (a negative biHeight for a top-down picture).
#pragma once

#include <brenvik/io/bmp_reader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvik {

// The whole file. The picture's pixels are rows of bgrRowStride(width) bytes.
std::vector<std::uint8_t> encodeBmp(const BmpPicture& picture);

// The 54 header bytes of that file, for a writer that sends the rows after
// them itself.
inline constexpr std::size_t bmpHeaderSize = 54;
void storeBmpHeader(std::uint8_t* header, int width, int height, bool topDown);

}  // namespace brenvik
