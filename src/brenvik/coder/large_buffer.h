// Large buffers: their first touch costs a page fault per 4 KiB page, about
// a fifth of the speed of filling them with 2 MiB transparent huge pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

// Asks for transparent huge pages over the 2 MiB-aligned part of
// [data, data + size) (madvise MADV_HUGEPAGE); buffers below 4 MiB and
// systems that refuse are left as they are. The contents do not change.
void adviseHugePages(void* data, std::size_t size);

// Bytes appended at the end, never initialised: only what it holds is
// touched. From 4 MiB on in memory mapped for the buffer alone, with huge
// pages asked for; below that from the heap, which serves call after call
// from memory it already has. Growing may move the bytes (offsets stay
// valid, pointers do not). Memory that cannot be had throws std::bad_alloc.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  // Room for n more bytes at end().
  void reserveMore(std::size_t n);
  std::uint8_t* end() { return data_ + used_; }
  void grow(std::size_t n) { used_ += n; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return used_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace brenvik
