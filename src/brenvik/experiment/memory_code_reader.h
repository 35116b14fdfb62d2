// A code held in memory as a source of code words: a 1024-byte code buffer
// of the reader's own, refilled from the bytes with the rules of the file
// refill (at most 1024 bytes, "code file ends inside a picture" when none
// are left). Used inside the experiment library only.
#pragma once

#include <brenvik/codestream/code_buffer.h>
#include <brenvik/failure.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace brenvik {

struct MemoryCodeReader {
  std::span<const std::uint8_t> code;
  std::size_t next = 0;  // first byte not yet taken into the buffer
  CodeBuffer buffer{};

  explicit MemoryCodeReader(std::span<const std::uint8_t> bytes) : code(bytes) {
    buffer.codePos = codeBufferSize;
    buffer.lastReadCount = 0;
  }

  void refill() {
    buffer.lastReadCount = 0;
    buffer.codePos = codeBufferSize;
    if (next >= code.size()) reportFailure("code file ends inside a picture");
    const std::size_t n = std::min<std::size_t>(code.size() - next, codeBufferSize);
    std::memcpy(buffer.codeBytes.data(), code.data() + next, n);
    next += n;
    buffer.lastReadCount = static_cast<std::int32_t>(n);
    buffer.codePos = 0;
  }

  // Bytes taken by code words so far: what was read, less what the buffer
  // still holds.
  std::size_t used() const {
    const std::int32_t ahead = buffer.codePos < buffer.lastReadCount ? buffer.lastReadCount - buffer.codePos : 0;
    return next - static_cast<std::size_t>(ahead);
  }
};

}  // namespace brenvik
