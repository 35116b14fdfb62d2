/*
 * Opens inputs and moves bytes between descriptors with plain read and write calls. The loops go
 * on after a short transfer and retry when a signal interrupts a call (EINTR); other errors are
 * reported with the name of the stream concerned. An InputFile closes its descriptor unless it is
 * standard input. Its size is filled in for regular files alone, so other inputs can be measured
 * only by reading them.
 */
#include "input_file.h"

#include "tool_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brenvik {

std::string inputName(const std::string& path) { return isStandardStream(path) ? "standard input" : path; }

InputFile::InputFile(const std::string& path) : name(inputName(path)) {
  if (isStandardStream(path)) {
    fd = 0;
    owned = false;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) failFileStep(FileError::cannotOpen, name, errno);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // close may change errno, so the reason is kept first. The close is done by hand because no
    // destructor runs for an object whose constructor throws.
    const int reason = errno;
    if (owned) ::close(fd);
    failFile(name, std::string("cannot read: ") + std::strerror(reason));
  }
  if (S_ISDIR(status.st_mode)) {
    if (owned) ::close(fd);
    failFileStep(FileError::isADirectory, name, EISDIR);
  }
  regular = S_ISREG(status.st_mode);
  if (regular) size = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
  if (owned && fd != -1) ::close(fd);
}

AnonymousFile::AnonymousFile() : fd(::memfd_create("brenvik-tool", MFD_CLOEXEC)) {
  if (fd == -1) throw ToolError(std::string("cannot make an in-memory file: ") + std::strerror(errno));
}

AnonymousFile::~AnonymousFile() { ::close(fd); }

std::uint64_t copyStream(int from, const std::string& fromName, int to, std::uint64_t most) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
  std::uint64_t total = 0;
  while (total < most) {
    // Asks for no more than is left, so nothing past most is taken from the stream: after 65536 of
    // 100000 bytes, at most 34464 are requested.
    const ssize_t n =
        ::read(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), most - total)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failFileStep(FileError::readFailed, fromName, errno);
    if (n == 0) return total;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failFile(fromName, std::string("cannot keep it in memory: ") + std::strerror(errno));
      done += w;
    }
    total += static_cast<std::uint64_t>(n);
  }
  return total;
}

bool readStreamTo(int fd, const std::string& name, std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  while (bytes.size() < size) {
    const std::size_t before = bytes.size();
    // Grows by at most 1 MiB a turn, so a large size costs memory only as data arrives.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - before, std::size_t{1} << 20));
    bytes.resize(before + want);
    const ssize_t n = ::read(fd, bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(before);
      continue;
    }
    if (n < 0) failFileStep(FileError::readFailed, name, errno);
    // Cut back before the end is reported, so bytes holds only what was read, without the zeros
    // resize added.
    bytes.resize(before + static_cast<std::size_t>(n));
    if (n == 0) return false;
  }
  return true;
}

// Writes to descriptor 1 past the stdout buffer: printf text still waiting there would come out
// after these bytes.
void writeStandardOutput(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(1, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failFileStep(FileError::writeFailed, "standard output", errno);
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace brenvik
