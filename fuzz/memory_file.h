// An in-memory file (memfd) holding given bytes, positioned at its start and
// closed when the object goes, also when an engine failure is thrown through
// it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace brenvik::fuzz {

struct MemoryFile {
  MemoryFile(const std::uint8_t* data, std::size_t size) : fd(::memfd_create("brenvik-fuzz", MFD_CLOEXEC)) {
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  }
  ~MemoryFile() { ::close(fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd;
};

}  // namespace brenvik::fuzz
