// The bytes of a pixel array that the decoder must leave as they were: the
// fill bytes at the end of each row and, in a 32-bit picture, the fourth
// byte of every pixel. The fuzz inputs preset the array with `untouched` and
// check these bytes afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace brenvik::fuzz {

inline constexpr std::uint8_t untouched = 0xA5;

// Aborts when one of those bytes of `pixels` (rows of `stride` bytes) changed.
inline void checkUntouchedBytes(const std::vector<std::uint8_t>& pixels, int width, int height, std::size_t stride,
                                int bitCount) {
  const std::size_t pixelBytes = static_cast<std::size_t>(bitCount / 8);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = pixels.data() + y * stride;
    for (std::size_t i = static_cast<std::size_t>(width) * pixelBytes; i < stride; ++i)
      if (row[i] != untouched) std::abort();
    if (pixelBytes == 4)
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
        if (row[4 * x + 3] != untouched) std::abort();
  }
}

}  // namespace brenvik::fuzz
