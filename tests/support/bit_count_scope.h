// Sets the pixel depth in pictureHeaders for the life of the object.
#pragma once

#include <brenvik/frontend/picture_headers.h>

#include <cstdint>

namespace brenvik::testing {

struct BitCountScope {
  explicit BitCountScope(int bitCount) : saved(pictureHeaders.infoHeader.biBitCount) {
    pictureHeaders.infoHeader.biBitCount = static_cast<std::uint16_t>(bitCount);
  }
  ~BitCountScope() { pictureHeaders.infoHeader.biBitCount = saved; }
  BitCountScope(const BitCountScope&) = delete;
  BitCountScope& operator=(const BitCountScope&) = delete;
  std::uint16_t saved;
};

}  // namespace brenvik::testing
