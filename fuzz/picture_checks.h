// Checks on the pictures that brenvik::io's readers and the tool's decoders
// make, shared by the fuzz inputs.
#pragma once

#include <brenvik/io/bmp_reader.h>

#include <cstdint>
#include <cstdlib>

namespace brenvik::fuzz {

// Aborts unless the pixel array holds exactly bgrRowStride(width) * height
// bytes, with zero row fill bytes.
inline void checkBgrPixelArray(const BmpPicture& picture) {
  const std::uint64_t stride = bgrRowStride(static_cast<std::uint64_t>(picture.width));
  if (picture.pixels.size() != stride * static_cast<std::uint64_t>(picture.height)) std::abort();
  for (std::uint64_t y = 0; y < static_cast<std::uint64_t>(picture.height); ++y)
    for (std::uint64_t i = static_cast<std::uint64_t>(picture.width) * 3; i < stride; ++i)
      if (picture.pixels[y * stride + i] != 0) std::abort();
}

}  // namespace brenvik::fuzz
