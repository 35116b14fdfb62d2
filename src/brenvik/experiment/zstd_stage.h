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
// stream is damaged", also a frame whose content fails its checksum.
//
// The frame is expanded a piece at a time, the stream growing as it comes
// (never to more than streamBytes), and the code words ending in it are
// counted (a byte below 0x80 ends one): once `codeWords` have ended, the
// picture has all of its code, and a stream that goes on past that point
// fails at once with "code stream does not end where the header says: the
// file is damaged (N bytes left over)", N = streamBytes minus the code's
// length, before any of the rest is expanded. A frame claiming gigabytes of
// zeros for a picture of fewer coefficients so costs the picture's code.
// A claim of more than five bytes a code word (the longest code of that many
// words) is damaged before anything is expanded, so that a frame of bytes
// that end no word costs no more than the longest code either (the default
// count, UINT64_MAX, counts no words and sets no such bound).
std::vector<std::uint8_t> decompressCodeStream(std::span<const std::uint8_t> frame, std::uint64_t streamBytes,
                                               std::uint64_t codeWords = UINT64_MAX);

}  // namespace brenvik
