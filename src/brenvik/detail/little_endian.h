// Little-endian integers in byte arrays, for every file and stream layout
// brenvik writes or reads (the BMP header, the coded-file container, the
// coefficient stage): `bytes` bytes at `p`, lowest first. Whatever the
// machine's own byte order, the bytes are the same.
#pragma once

#include <cstdint>

namespace brenvik {

// The low `bytes` bytes of v (1 to 8) at p.
constexpr void storeLittleEndian(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The `bytes` bytes (1 to 8) at p as an unsigned number.
constexpr std::uint64_t loadLittleEndian(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace brenvik
