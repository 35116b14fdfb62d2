// The optional entropy stage: the code stream compressed with zstd as one
// frame that records its content size and zstd's checksum of the content
// (4 bytes), and back to the identical stream.
// The code words spend at least a byte on every coefficient; zstd takes
// away most of what that costs on the long runs of small values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brenvik {

// The levels the stage takes: zstd's own range (negative levels are its
// fast modes; 0 is its default level, 3).
int zstdMinimumLevel();
int zstdMaximumLevel();

// One zstd frame holding `code`. A level outside the range fails with
// "zstd level out of range"; the library's own failures with its text.
std::vector<std::uint8_t> compressCodeStream(std::span<const std::uint8_t> code, int level);

// The stream held by `frame`, which must be exactly one frame whose recorded
// content size is `streamBytes`; anything else fails with "compressed code
// stream is damaged", also a frame whose content fails its checksum. The
// caller bounds streamBytes (the stream is allocated whole).
std::vector<std::uint8_t> decompressCodeStream(std::span<const std::uint8_t> frame, std::uint64_t streamBytes);

}  // namespace brenvik
