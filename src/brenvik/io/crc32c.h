// CRC-32C (Castagnoli: the reflected polynomial 0x82F63B78, initial value and
// final xor 0xFFFFFFFF), the checksum of iSCSI, ext4 and Btrfs; "123456789"
// gives 0xE3069283.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

// The CRC of `size` bytes following those `crc` is the CRC of: start with
// crc32c(0, nullptr, 0) == 0 and feed the pieces in order.
std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

// The CRC of A followed by B from crcA, crcB and the length of B (zlib's
// crc32_combine, with this polynomial): a header whose fields are known
// last can be checksummed with a stream that was checksummed as it went.
std::uint32_t crc32cCombine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace brenvik
