#include "memory_coding.h"

#include "command_line.h"
#include "engine_calls.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace brenvik {

MappedInput::MappedInput(int fd, std::uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return;
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<std::uint8_t*>(mapped);
  size_ = static_cast<std::size_t>(size);
}

void MappedInput::readIn(std::span<const std::uint8_t> part) const {
  if (part.empty() || data_ == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(part.data()) & ~(page - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(part.data() + part.size());
#ifdef MADV_POPULATE_READ
  if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ) == 0) return;
#endif
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_WILLNEED);
}

MappedInput::~MappedInput() {
  if (data_) ::munmap(data_, size_);
}

const CodingSettings& toolCodingSettings() {
  static const CodingSettings settings = rdctCodingSettings();
  return settings;
}

void addThreadsOption(CLI::App* command, int& threads) {
  addIntOption(command, "--threads", threads,
               "Threads that code the picture (default: the processors it may run on, at most 8)", 1, 256,
               "a whole number from 1 to 256");
}

void useCodingThreads(int threads) {
  if (threads > 0) setCodingThreads(threads);
}

std::uint64_t writePictureCode(const std::string& name, const std::uint8_t* pixels, int width, int height,
                               const std::function<void(const std::uint8_t*, std::size_t)>& write) {
  // The encoder hands its pieces on only once every code word is formed, so
  // a failure comes before the first write.
  constexpr std::size_t gathered = std::size_t{1} << 20;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(gathered);
  std::uint64_t total = 0;
  const auto flush = [&] {
    if (!buffer.empty()) write(buffer.data(), buffer.size());
    buffer.clear();
  };
  engineCall(name, [&] {
    encodeToSink(toolCodingSettings(), pixels, width, height, 24, [&](std::span<const std::uint8_t> piece) {
      total += piece.size();
      if (piece.size() >= gathered) {
        flush();
        write(piece.data(), piece.size());
        return;
      }
      if (buffer.size() + piece.size() > gathered) flush();
      buffer.insert(buffer.end(), piece.begin(), piece.end());
    });
  });
  flush();
  return total;
}

std::size_t readPictureCode(const std::string& name, std::span<const std::uint8_t> code, int width, int height,
                            const RowSink& rows) {
  return engineCall(name, [&] { return decodeToSink(toolCodingSettings(), code, width, height, 24, rows); });
}

}  // namespace brenvik
