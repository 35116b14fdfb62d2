/*
 * Rounds a buffer's start up and its end down to 2 MiB bounds and hints the span between to the
 * kernel, ignoring a refusal.
 */
#include <brenvik/experiment/large_buffer.h>

#include <sys/mman.h>

#include <cstdint>

namespace brenvik {

void adviseHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
  if (data == nullptr || size < 2 * hugePage) return;
  // 4 MiB starting at address 3 MiB gives the range 4 to 6 MiB.
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace brenvik
