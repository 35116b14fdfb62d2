#include <brenvik/coder/large_buffer.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brenvik {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
constexpr std::size_t smallPage = 4096;

}  // namespace

void adviseHugePages(void* data, std::size_t size) {
  if (data == nullptr || size < 2 * hugePage) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

// Below this a buffer comes from the heap, which hands the same memory to
// call after call; from here on it is mapped, where huge pages can pay.
constexpr std::size_t mappedFrom = 2 * hugePage;

// Memory for the buffer alone, starting on a huge-page boundary, so that
// huge pages can serve it from its first byte on; `size` is a multiple of
// the 4 KiB page.
void* mapAligned(std::size_t size) {
  constexpr int protection = PROT_READ | PROT_WRITE;
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* mapped = ::mmap(nullptr, size + hugePage, protection, flags, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t begin = (at + hugePage - 1) & ~(hugePage - 1);
  if (begin > at) ::munmap(mapped, begin - at);
  ::munmap(reinterpret_cast<void*>(begin + size), at + hugePage - begin);
  return reinterpret_cast<void*>(begin);
}

void release(std::uint8_t* data, std::size_t capacity) {
  if (data == nullptr) return;
  if (capacity >= mappedFrom)
    ::munmap(data, capacity);
  else
    std::free(data);
}

}  // namespace

LargeBuffer::~LargeBuffer() { release(data_, capacity_); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      used_(std::exchange(other.used_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

void LargeBuffer::reserveMore(std::size_t n) {
  if (capacity_ - used_ >= n) return;
  std::size_t wanted = capacity_ == 0 ? used_ + n : capacity_;
  while (wanted - used_ < n) {
    if (wanted > (~std::size_t{0}) / 4) throw std::bad_alloc();
    wanted *= 2;
  }
  if (wanted < mappedFrom) {
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = wanted;
    return;
  }
  wanted = (wanted + smallPage - 1) & ~(smallPage - 1);
  void* mapped;
  if (data_ == nullptr || capacity_ < mappedFrom) {
    mapped = mapAligned(wanted);
    adviseHugePages(mapped, wanted);
    if (data_) {
      std::memcpy(mapped, data_, used_);
      std::free(data_);
    }
  } else {
    mapped = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    adviseHugePages(mapped, wanted);
  }
  data_ = static_cast<std::uint8_t*>(mapped);
  capacity_ = wanted;
}

}  // namespace brenvik
